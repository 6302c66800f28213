// The later steps of the screenshot mode, after the questions: the note a
// saved answer makes, the canned conversation, the fake update, the reminders
// load, Discover, and the single-window shots (Settings, the agents pages).
// Each is one function the mode's run calls in order; each reads the launch
// arguments it needs itself.
#pragma once

#include "ask/ChatTurn.h"
#include "update/UpdateFeed.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QQmlEngine;

namespace kestrin {

class ChatModel;
class Store;
class ThemeEngine;
class Updater;
struct Note;

namespace SnapshotMode {

// Why the arguments can't make pictures (a --size or --wait no window can
// have), or none. The mode prints it and ends with a non-zero status.
std::optional<QString> refusal(const QStringList& arguments);

// The canned question and answer, citing the first four of `notes`.
QList<ChatTurn> demoConversation(const QList<Note>& notes);
// --demo-chat: every conversation model made from now on starts with it.
void demoChat(const Store& store);
// Until the store has read its index (at most `limitMs`): what the steps
// after it show comes from its notes.
QCoro::Task<> untilLoaded(Store& store, int limitMs = 30000);

// The update the --demo-update step offers: the next patch version after
// `running` ("1.2.3" -> "1.2.4"); nothing is fetched.
UpdateFeed demoUpdateFeed(const QString& running);
void demoUpdate(Updater& updater);

// The shared reminders store, loaded.
QCoro::Task<> loadReminders();
// --with-discovery: a forced Discover refresh, then up to 10 s while it loads.
QCoro::Task<> discover(Store& store);

// --show-help T, T a help topic's raw value: the shared help centre turns to
// T and the Help window's content is drawn into OUT-help.png.
QCoro::Task<> helpShot(QQmlEngine& engine, QString out);

// --show-settings: the Settings window into OUT-settings.png (General), and its
// Models, Capture and Home forms into OUT-settings-models.png and so on.
QCoro::Task<> settingsShot(QQmlEngine& engine, Store& store, ThemeEngine& theme, QString out);
// --show-agents: the agents onboarding page into OUT-onboarding.png (once the
// application has it), then the Agents pane into OUT-settings.png.
QCoro::Task<> agentsShots(QQmlEngine& engine, Store& store, QString out);

} // namespace SnapshotMode
} // namespace kestrin
