// Everything the programs write that holds a person's text or pictures is the
// owner's alone (files 0600, folders we make 0700), whatever the umask and
// whatever folder it lands in: here a data folder and a reminders folder that
// already exist, readable by everyone. The programs are exercised, then every
// file under both folders is listed and checked.
#include "capture/CaptureLog.h"
#include "platform/reminders/ReminderFolder.h"
#include "platform/reminders/VTodoBackend.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviews.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iostream>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;

namespace {

int mode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Restores the umask however the test ends.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

int runTool(const test::TempDir& tmp, const QStringList& words)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_DATA_DIR", tmp.file("data"));
    env.insert("XDG_DATA_HOME", tmp.file("xdg-data"));
    env.insert("XDG_CONFIG_HOME", tmp.file("xdg-config"));
    env.insert("HOME", tmp.file("home"));
    env.insert("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host"));
    env.insert("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(test::programPath("kestrin"), words);
    if (!p.waitForFinished(120000))
        return -1;
    if (p.exitCode() != 0)
        std::cerr << p.readAllStandardError().toStdString();
    return p.exitCode();
}

} // namespace

TEST(PrivateFiles, EverythingWrittenIsTheOwnersAloneWhateverTheFolder)
{
    test::TempDir tmp;
    const Umask umask(022);
    const QString data = tmp.file("data");
    const QString reminders = tmp.file("reminders");
    for (const QString& folder : {data, reminders, tmp.file("host")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    {
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"storeId":"TEST","nextId":5,"folders":[{"id":"f1","name":"Notes"}],"notes":[
            {"id":"x-coredata://TEST/ICNote/p2","folderId":"f1","html":"<div><h1>Diary</h1></div><div>dear diary</div>",
             "created":"2026-01-01T10:00:00.000Z","modified":"2026-01-01T10:00:00.000Z"}]})");
    }

    // The tool: an index, a note made, a note appended to (a backup), the access file.
    ASSERT_EQ(runTool(tmp, {"sync"}), 0);
    {
        // Writing switched on as a person would, in the app's settings.
        QDir().mkpath(tmp.file("xdg-config/Kestrin"));
        QFile access(tmp.file("xdg-config/Kestrin/access.json"));
        ASSERT_TRUE(access.open(QIODevice::WriteOnly));
        access.write(R"({"allowWrite": true, "excludeFolders": [], "redactSecrets": true})");
    }
    ASSERT_EQ(runTool(tmp, {"create", "--title", "Plans", "--body", "a private plan"}), 0);
    ASSERT_EQ(runTool(tmp, {"append", "p2", "--text", "another secret"}), 0);
    // The tool makes its own access file.
    ASSERT_TRUE(QFile::remove(tmp.file("xdg-config/Kestrin/access.json")));
    ASSERT_EQ(runTool(tmp, {"access", "exclude", "Notes"}), 0);

    // The capture log.
    CaptureLog log(QDir(data).filePath("capture.log"));
    log.write("Captured a window of the browser");
    log.write("The AI wrote a title");

    // A page snapshot.
    LinkPreviews previews([](QUrl url) -> QCoro::Task<LinkPreview> {
        LinkPreview p;
        p.host = url.host();
        co_return p;
    });
    LinkPictures pictures(
        previews,
        [](QUrl) -> QCoro::Task<QImage> {
            QImage page(64, 40, QImage::Format_RGB32);
            page.fill(Qt::darkGreen);
            co_return page;
        },
        QDir(data).filePath("snapshots"), [] { return QDateTime::currentDateTimeUtc(); });
    ASSERT_FALSE(test::await(pictures.image(QUrl("https://site.example.com/page"))).isNull());

    // Reminders: a list made, reminders written in it.
    ReminderFolder folder(reminders);
    VTodoBackend backend(folder);
    const RList list = folder.createList("Health");
    backend.create("Take the tablets", std::nullopt, list.id);
    backend.create("Call the clinic", QDateTime::currentDateTime().addDays(1), list.id);

    int files = 0;
    for (const QString& root : {data, reminders}) {
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                EXPECT_EQ(mode(path), 0700) << path.toStdString();
            } else {
                ++files;
                EXPECT_EQ(mode(path), 0600) << path.toStdString();
            }
        }
    }
    EXPECT_GE(files, 7) << "index, access file, capture log, snapshot, list name, two reminders";
    EXPECT_TRUE(QFile::exists(QDir(data).filePath("capture.log")));
    EXPECT_EQ(mode(data), 0755) << "folders that were there are left as they are";
    EXPECT_EQ(mode(reminders), 0755);
}
