#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace kestrin::test {

namespace {

std::once_flag once;
std::unique_ptr<QTemporaryDir> root;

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
    });
    return root->path();
}

QString isolatedDataDir() { return isolateUserFolders() + "/data/Kestrin-test"; }

} // namespace kestrin::test
