// Running a program as an ordinary user when the tests run as root (CI
// does), so that file modes bind it: a test of a read-only folder or an
// unwritable install place then runs instead of skipping. As nobody when
// nobody can run the program; else as root without the capabilities that
// pass over file modes (the owner's bits then bind root as any owner's bind
// their owner), for a checkout in a folder closed to others (/root).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::test {

class Unprivileged {
public:
    enum class Way { asIs, asNobody, withoutOverrides };

    // How `program` runs here so that file modes bind it: asIs when this
    // program isn't root; else the first way whose run of `program` with
    // `probe` exits 0; none when neither does.
    static std::optional<Way> forProgram(const QString& program, const QStringList& probe,
                                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // Sets the way up on a process before it starts.
    static void apply(QProcess& process, Way way);
    // Gives `folder` and all under it to nobody when that is the way; true
    // when done or not needed.
    static bool handOver(const QString& folder, Way way);
    static const char* name(Way way);
};

} // namespace kestrin::test
