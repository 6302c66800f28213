// Helpers shared by the tests: scratch folders, running our real programs,
// waiting on coroutines from a plain test body.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <functional>

class QCryptographicHash;

namespace kestrin::test {

// A scratch folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Copies the files and folders under `from` into `to` (made when missing), so
// a test can start from a prepared folder without preparing it again.
// False when anything could not be copied.
bool copyFolder(const QString& from, const QString& to);

// Adds every file under `folder` (recursively; only names matching
// `nameFilters` when given) by path, size and time: what a prepared fixture
// is keyed by, so that it is made again when any of them changes.
void hashFileTree(QCryptographicHash& hash, const QString& folder, const QStringList& nameFilters = {});

// Where the build puts our programs and resources.
QString programPath(const QString& name);
QString shareDir();
QString testDataDir();

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (killing it after timeoutMs) and collects its output.
ProcessResult runProgram(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                         const QByteArray& input = {}, int timeoutMs = 60000);

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const char* name, const QByteArray& value)
    {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved_;
};

// Spins the event loop until `done` returns true or the time runs out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

} // namespace kestrin::test
