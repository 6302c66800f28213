// A main window's model over a fresh settings file, history and index, for
// the tests that drive the real window (drops, pastes, the new-note sheet),
// and a drag over that window as the platform sends it.
#pragma once

#include "base/Settings.h"
#include "notes/store/Store.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QQuickWindow>

#include <memory>

#include <gtest/gtest.h>

namespace kestrin::test {

class MainWindowWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateUserFolders();
        settings = std::make_unique<Settings>(dir.file("settings.json"));
        history = std::make_unique<History>(*settings, "history.v1");
        store = std::make_unique<Store>(dir.file("index"));
        window = std::make_unique<MainWindowModel>(*store, *history, *settings, QStringList{"Kestrin"});
    }
    void TearDown() override
    {
        window.reset();
        store.reset();
        history.reset();
        settings.reset();
    }

    // A drag over the window's middle, then (unless `drop` is false) its drop.
    static void drag(ViewProbe& probe, QMimeData* data, bool drop = true)
    {
        QQuickWindow& w = probe.window();
        const QPoint middle(w.width() / 2, w.height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QDragMoveEvent move(middle + QPoint(4, 4), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &move);
        if (!drop)
            return;
        QDropEvent dropped(QPointF(middle + QPoint(4, 4)), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &dropped);
    }

    TempDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<History> history;
    std::unique_ptr<Store> store;
    std::unique_ptr<MainWindowModel> window;
};

} // namespace kestrin::test
