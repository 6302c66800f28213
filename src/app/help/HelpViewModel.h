// The help window's content: the sidebar's topics for what is typed in the
// search field, the page of the help centre's topic as blocks a view draws,
// and the page's buttons: connect an agent, copy the example prompt, open the
// permissions sheet or the tour in the main window, open the settings, reveal
// the capture log, check for updates. The search text, the connect messages
// and "Copied" live as long as the window's content.
#pragma once

#include "privacy/Agent.h"
#include "help/HelpTopic.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kestrin {

class HelpCenter;
class Updater;

class HelpViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The sidebar: one map per matching topic: topic, title, label, icon.
    Q_PROPERTY(QVariantList topics READ topics NOTIFY queryChanged)
    // The shown topic's raw value; choosing one the list doesn't know is ignored.
    Q_PROPERTY(QString topic READ topic WRITE selectTopic NOTIFY topicChanged)
    Q_PROPERTY(QString title READ title NOTIFY topicChanged)
    // The page: one map per block: kind, text, items, rows (key, value),
    // action, agent.
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY topicChanged)
    // Per agent raw value: button, status, message, connected; read from disk
    // each time the page is drawn and after each connect.
    Q_PROPERTY(QVariantMap connectRows READ connectRows NOTIFY connectRowsChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(QString examplePrompt READ examplePrompt CONSTANT)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateStatusChanged)

public:
    // Where a connect links the command and writes the agents' files (tests
    // point it at a scratch home).
    struct Environment {
        QString home;
        QString toolPath;
        static Environment standard();
    };

    explicit HelpViewModel(QObject* parent = nullptr);
    HelpViewModel(HelpCenter& centre, Updater* updater, Environment environment, QObject* parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString& q);
    QVariantList topics() const;
    QString topic() const;
    void selectTopic(const QString& raw);
    QString title() const;
    QVariantList blocks() const;
    QVariantMap connectRows() const;
    bool copied() const { return copied_; }
    QString examplePrompt() const { return HelpTopics::examplePrompt(); }
    QString updateStatus() const;

    // The sidebar label: the agents topic is listed shorter than its title.
    static QString sidebarLabel(HelpTopic t);
    static QString connectSuccess(Agent a);

    Q_INVOKABLE void connectAgent(const QString& agent);
    Q_INVOKABLE void copyExamplePrompt();
    Q_INVOKABLE void showPermissions();
    Q_INVOKABLE void showTour();
    Q_INVOKABLE void openAgentsSettings() { Q_EMIT settingsRequested(); }
    Q_INVOKABLE void revealCaptureLog();
    Q_INVOKABLE void checkNow();
    // The connect rows read the disk again (the page came into view).
    Q_INVOKABLE void refresh() { Q_EMIT connectRowsChanged(); }
    // "Back to Kestrin": the window closes, then the main window comes forward.
    Q_INVOKABLE void back();
    // The window's size check, queued after the window is shown.
    Q_INVOKABLE void keepOnScreen();

Q_SIGNALS:
    void queryChanged();
    void topicChanged();
    void connectRowsChanged();
    void copiedChanged();
    void updateStatusChanged();
    void settingsRequested();
    void closeRequested();

private:
    HelpCenter& centre_;
    QPointer<Updater> updater_;
    Environment env_;
    QString query_;
    QHash<Agent, QString> connectMessage_;
    bool copied_ = false;
};

} // namespace kestrin
