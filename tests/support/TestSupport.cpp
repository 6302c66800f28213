/*
 * Prepares files for tests, runs programs and waits for conditions. Failures come back as values
 * for the test to check: copyFolder() and waitUntil() return false, and runProgram() fills a
 * ProcessResult. runProgram() blocks the calling thread without running its event loop, while
 * waitUntil() keeps that loop turning, so objects on the test's own thread make progress only in
 * the latter.
 */
#include "TestSupport.h"

#include "BuildPaths.h"
#include "SlowBuild.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace kestrin::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/kestrin-test-XXXXXX") { dir_.setAutoRemove(true); }

void hashFileTree(QCryptographicHash& hash, const QString& folder, const QStringList& nameFilters)
{
    QStringList entries;
    QDirIterator it(folder, nameFilters, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        entries.append(
            QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch()));
    }
    // Directory iteration has no fixed order; sorting gives an unchanged tree the same hash each
    // time.
    entries.sort();
    hash.addData(entries.join(QLatin1Char('\n')).toUtf8());
}

bool copyFolder(const QString& from, const QString& to)
{
    const QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry.fileName();
        // QFile::copy refuses to overwrite, so an existing target is removed first. Files in `to`
        // without a counterpart in `from` stay.
        const bool copied = entry.isDir() ? copyFolder(entry.filePath(), target)
                                          : (!QFileInfo::exists(target) || QFile::remove(target))
                                                && QFile::copy(entry.filePath(), target);
        // Stops at the first failure and leaves what was already copied; buildFixtureIndex()
        // clears the folder before indexing afresh.
        if (!copied)
            return false;
    }
    return true;
}

QString programPath(const QString& name) { return QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR) + "/" + name; }
QString shareDir() { return QStringLiteral(KESTRIN_BUILD_SHARE_DIR); }
QString testDataDir() { return QStringLiteral(KESTRIN_TEST_DATA_DIR); }

ProcessResult runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                         const QByteArray& input, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    // A program that didn't start keeps exitCode -1 and crashed false; only `err` tells why.
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    // Gives the program end of file on its input, even when there was none to send; one that reads
    // to the end would otherwise wait until the timeout.
    p.closeWriteChannel();
    // With AddressSanitizer the default 60000 ms becomes 360000.
    if (!p.waitForFinished(timeoutMs * kSlowBuild)) {
        p.kill();
        p.waitForFinished(5000);
        // A timeout counts as a crash; output written before the kill is still collected below.
        r.crashed = true;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.crashed = r.crashed || p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Tested after done(), so the condition gets at least one check even with a timeout of 0.
        // kSlowBuild is not applied here.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace kestrin::test
