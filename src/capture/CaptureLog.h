// capture.log in the data folder: one line per capture step, so that a user
// (or someone helping one) can see afterwards why a capture came out as it
// did. A line is the UTC time to the second, two spaces and the message; the
// file keeps the newest 200 lines and drops blank ones. Every write rewrites
// the file whole through a temporary file, and writes are serialised, so two
// captures logging at once never lose a line. Any thread.
//
//   captureLog(QStringLiteral("nothing captured"));
#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

namespace kestrin {

class CaptureLog {
public:
    static constexpr int kMaxLines = 200;

    // The log in the data folder (resolved at each write, so the folder is
    // made when missing).
    CaptureLog() = default;
    // A log at an explicit path (tests).
    explicit CaptureLog(QString path) : path_(std::move(path)) {}

    static CaptureLog& shared();
    static void setShared(CaptureLog* log);

    QString path() const;
    // Appends one line; a failed write is dropped.
    void write(const QString& message);

    // "2026-12-13T01:02:03Z"
    static QString stamp(const QDateTime& when);
    // The file's next text: the old text's non-empty lines, the new line, the
    // newest kMaxLines of them, each ending in a line feed.
    static QString appended(const QString& oldText, const QString& line);

private:
    QString path_;
    QMutex lock_;
};

// One line in the shared capture log.
void captureLog(const QString& message);

} // namespace kestrin
