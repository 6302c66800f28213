// A small index of made-up notes for the tool tests, written through the
// index's own storage code into a test's data folder.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::test {

inline const QString idBase = QStringLiteral("x-coredata://5E1F-DB/ICNote/");

struct Sample {
    QString shortId;
    QString title;
    QString body;
    QString folder;
    qint64 ageSeconds; // modified this long before the index was built
    QStringList tags = {};
};

// Eleven notes in six folders: two titled Ideas, Shopping beside Shopping
// list, a password, attachment characters, a folder meant to be hidden.
QList<Sample> samples();

// Writes the samples (created a day before their modification, with their
// sentence-vector chunks) and a last_sync of two hours ago into `folder`;
// answers the build time, whole seconds.
QDateTime buildSampleIndex(const QString& folder);

} // namespace kestrin::test
