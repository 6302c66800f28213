#include "UserFolders.h"

#include "BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace kestrin::test {

namespace {

std::once_flag once;
std::unique_ptr<QTemporaryDir> root;

// The programs keep the sentence model, packed for this machine, in the cache's
// Kestrin folder; packing it again in every test program and every tool run of
// a fresh folder costs most of a second each. That one folder is the build's,
// shared: the programs check the copy against the model's files and pack it
// anew (replacing it whole) when it doesn't match.
void shareModelCache(const QString& cache)
{
    const QString shared = QStringLiteral(KESTRIN_BINARY_DIR "/tests/fixtures/model-cache");
    if (QDir().mkpath(shared))
        QFile::link(shared, cache + "/Kestrin");
}

} // namespace

QString isolateUserFolders()
{
    std::call_once(once, [] {
        root = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrin-user-XXXXXX");
        const QString base = root->path();
        for (const char* sub : {"data", "config", "cache", "state", "data/Kestrin-test"})
            QDir().mkpath(base + "/" + sub);
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base + "/cache"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(base + "/state"));
        qputenv("KESTRIN_DATA_DIR", QFile::encodeName(base + "/data/Kestrin-test"));
        shareModelCache(base + "/cache");
        // Dates and words as every machine sees them, and no update check that
        // could leave the machine.
        qputenv("TZ", "UTC");
        qputenv("LANG", "C.UTF-8");
        qunsetenv("LC_ALL");
        if (qEnvironmentVariableIsEmpty("KESTRIN_UPDATE_FEED_URL"))
            qputenv("KESTRIN_UPDATE_FEED_URL", "http://127.0.0.1:1/updates/latest.json");
    });
    return root->path();
}

QString isolatedDataDir() { return isolateUserFolders() + "/data/Kestrin-test"; }

} // namespace kestrin::test
