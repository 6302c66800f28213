// What the new-note sheet tests share: a store over a fresh index beside a
// notes host library with the folders Notes and Travel, a key for the model
// service, a fake microphone, and the clicks and looks of a drawn sheet.
#pragma once

#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "capture/AudioService.h"
#include "app/support/ViewProbe.h"
#include "support/Await.h"
#include "support/NotesHostLibrary.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace kestrin::test::newnote {

// A microphone that records `bytes` into its file at once; its power and
// clock are the test's.
class FakeMicrophone final : public AudioService {
public:
    struct Recorder final : AudioRecorder {
        FakeMicrophone& mic;
        QString path;
        Recorder(FakeMicrophone& m, QString p) : mic(m), path(std::move(p)) {}
        bool record() override
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(mic.bytes);
            return true;
        }
        void stop() override {}
        double averagePower() override { return mic.power; }
        double currentTime() const override { return mic.time; }
    };

    QByteArray bytes = QByteArray(6000, 'a');
    double power = -160;
    double time = 0;

    Access microphoneAccess() override { return Access::granted; }
    QCoro::Task<bool> askForMicrophone() override { co_return true; }
    std::unique_ptr<AudioRecorder> makeRecorder(const QString& path) override
    {
        return std::make_unique<Recorder>(*this, path);
    }
};

class NewNoteHost : public ::testing::Test {
protected:
    static constexpr const char* kNotes = "x-coredata://TEST/ICFolder/p1";
    static constexpr const char* kTravel = "x-coredata://TEST/ICFolder/p2";

    void SetUp() override
    {
        isolateUserFolders();
        KeyStore::save(QStringLiteral("sk-or-v1-new-note-test"));
        qputenv("KESTRIN_DATA_DIR", isolatedDataDir().toUtf8());
        useFreshNotesHost(tmp, {{QString::fromLatin1(kNotes), "Notes"}, {QString::fromLatin1(kTravel), "Travel"}});
        store = std::make_unique<Store>(tmp.file("index"));
    }
    void TearDown() override
    {
        store.reset();
        QFile::remove(isolatedDataDir() + "/" + KeyStore::fileName);
    }

    // A note made in the notes host and indexed; its id.
    QString hostNote(const char* folder, const QString& title, const QString& body)
    {
        return makeHostNote(*store, QString::fromLatin1(folder), title, plainNoteHTML(title, body));
    }
    // The note's text as the notes host holds it now.
    QString hostText(const QString& id) const { return hostNoteText(id); }

    TempDir tmp;
    std::unique_ptr<Store> store;
};

// The first item of that name that shows.
inline QQuickItem* shown(const ViewProbe& probe, const QString& name)
{
    for (QQuickItem* item : probe.items(name))
        if (ViewProbe::shows(item))
            return item;
    return nullptr;
}

inline QPoint centreOf(const QQuickItem* item) { return ViewProbe::sceneRect(item).center().toPoint(); }

// Clicks the shown item of that name; false when none shows.
inline bool click(ViewProbe& probe, const QString& name)
{
    QQuickItem* item = shown(probe, name);
    if (!item)
        return false;
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, centreOf(item));
    probe.waitForFrame();
    return true;
}

// Types `text` into the window's focused item, key by key.
inline void type(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

inline bool enabled(const ViewProbe& probe, const QString& name)
{
    QQuickItem* item = shown(probe, name);
    return item && item->isEnabled();
}

// Writes the window's picture as a PNG and reads it back, as a person
// opening the snapshot would see it.
inline QImage snapshot(ViewProbe& probe, const QString& path)
{
    const QImage drawn = probe.grab();
    EXPECT_TRUE(drawn.save(path, "PNG")) << path.toStdString();
    return QImage(path, "PNG");
}

} // namespace kestrin::test::newnote
