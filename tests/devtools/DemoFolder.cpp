#include "DemoFolder.h"

#include "AppChildEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestrin::test {

namespace {

// What the prepared folder depends on: the programs and resources of this
// build, and the day.
QString buildSignature()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QDate::currentDate().toString(Qt::ISODate).toUtf8());
    const QString folders[] = {QFileInfo(programPath("kestrin")).path(), shareDir()};
    for (const QString& folder : folders)
        hashFileTree(hash, folder);
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// Syncs the demo library into `root` with the command-line tool, as a demo
// run of either program would.
bool prepare(const QString& root, QString* why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root);
    env.insert("KESTRIN_DATA_DIR", root + "/kestrin");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    const ProcessResult r = runProgram(programPath("kestrin"), {"--demo", "sync"}, env, {}, 120000);
    if (r.exitCode != 0 || !QFile::exists(root + "/kestrin-Demo/notes.sqlite")) {
        *why = "kestrin --demo sync: " + QString::fromUtf8(r.out + r.err);
        return false;
    }
    return true;
}

// The prepared folder, made by the first test that needs it; tests running
// side by side each make one and the first to finish keeps its own.
QString preparedRoot()
{
    static const QString root = [] {
        const QString base = QCoreApplication::applicationDirPath() + "/fixtures";
        const QString name = "demo-" + buildSignature();
        const QString path = base + "/" + name;
        if (QFileInfo::exists(path + "/kestrin-Demo/notes.sqlite"))
            return path;
        QDir().mkpath(base);
        const QString scratch = QStringLiteral("%1/.%2-%3").arg(base, name).arg(QCoreApplication::applicationPid());
        QDir(scratch).removeRecursively();
        QString why;
        if (!QDir().mkpath(scratch) || !prepare(scratch, &why)) {
            QDir(scratch).removeRecursively();
            ADD_FAILURE() << "could not prepare the demo folder: " << why.toStdString();
            return QString();
        }
        if (!QDir().rename(scratch, path)) // another test was first
            QDir(scratch).removeRecursively();
        // Folders of earlier builds or days are of no further use.
        for (const QString& old : QDir(base).entryList({"demo-*"}, QDir::Dirs | QDir::NoDotAndDotDot))
            if (old != name)
                QDir(base + "/" + old).removeRecursively();
        return path;
    }();
    return root;
}

} // namespace

void seedDemoFolder(const TempDir& dir, bool withKey)
{
    const QString root = preparedRoot();
    ASSERT_FALSE(root.isEmpty());
    const QString target = dir.file("kestrin-Demo");
    ASSERT_TRUE(QDir().mkpath(target));
    for (const char* name : {"notes.sqlite", "demo-library.json"}) {
        QFile::remove(target + "/" + name);
        ASSERT_TRUE(QFile::copy(root + "/kestrin-Demo/" + name, target + "/" + name)) << name;
        QFile::setPermissions(target + "/" + name, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (withKey) {
        QFile key(target + "/openrouter.key");
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("sk-or-test");
    }
}

QString preparedCache()
{
    const QString root = preparedRoot();
    return root.isEmpty() ? QString() : root + "/cache";
}

void usePreparedModelCache(QProcessEnvironment& env)
{
    if (const QString cache = preparedCache(); !cache.isEmpty())
        env.insert("XDG_CACHE_HOME", cache);
}

QProcessEnvironment quickChildEnvironment(const TempDir& dir)
{
    QProcessEnvironment env = appChildEnvironment(dir);
    env.insert("KESTRIN_TIME_SCALE", kQuickWaits);
    usePreparedModelCache(env);
    return env;
}

} // namespace kestrin::test
