// The Agents pane: connect coding agents (Claude Code, Codex, Gemini CLI) to
// the kestrin command, copy instructions for any other agent, decide what
// agents may see and do (hidden folders, masking, writing), install the
// command in ~/.local/bin, copy a diagnostics report, and bring back the
// first-run agents page. Whether an agent is connected or present and whether
// the command's link is in place is read from disk every time the rows are
// asked for; the access policy is read once and saved after every change.
// The compact variant (the onboarding page) leaves out the help link, the two
// switches and the terminal section.
#pragma once

#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

class RowList;
class Settings;

class AgentsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("app/controls/RowList.h")
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY contentChanged)
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY contentChanged)
    Q_PROPERTY(int tick READ tick NOTIFY contentChanged)
    Q_PROPERTY(QVariantList agentRows READ agentRows NOTIFY contentChanged)
    Q_PROPERTY(QString otherError READ otherError NOTIFY contentChanged)
    Q_PROPERTY(QString copied READ copied NOTIFY contentChanged)
    Q_PROPERTY(QString hiddenLabel READ hiddenLabel NOTIFY contentChanged)
    Q_PROPERTY(bool foldersOpen READ foldersOpen WRITE setFoldersOpen NOTIFY contentChanged)
    Q_PROPERTY(QString folderSearch READ folderSearch WRITE setFolderSearch NOTIFY contentChanged)
    Q_PROPERTY(bool hasFolders READ hasFolders NOTIFY contentChanged)
    Q_PROPERTY(kestrin::RowList* folders READ folders CONSTANT)
    Q_PROPERTY(bool redactSecrets READ redactSecrets WRITE setRedactSecrets NOTIFY contentChanged)
    Q_PROPERTY(bool allowWrite READ allowWrite WRITE setAllowWrite NOTIFY contentChanged)
    Q_PROPERTY(QString policyError READ policyError NOTIFY contentChanged)
    // Why the access file is read narrowed or hides all, and what to do; empty
    // when it is trusted and read as written.
    Q_PROPERTY(QString policyDistrust READ policyDistrust NOTIFY contentChanged)
    Q_PROPERTY(bool commandInstalled READ commandInstalled NOTIFY contentChanged)
    Q_PROPERTY(QString commandStatus READ commandStatus NOTIFY contentChanged)
    Q_PROPERTY(QString commandError READ commandError NOTIFY contentChanged)

public:
    // Where the pane reads and writes what it changes (tests point it at
    // scratch folders and fakes).
    struct Environment {
        QString home;         // the home folder agents and the link live in
        QString toolPath;     // the kestrin program of this copy
        QString pathVariable; // this process's PATH
        QString policyPath;   // named when its file can't be trusted
        std::function<AccessPolicy::Reading()> readPolicy;
        std::function<void(const AccessPolicy&)> savePolicy; // throws FileError
        std::function<void(const QString&)> copyText;        // to the clipboard
        Settings* settings = nullptr;
        static Environment standard();
    };

    explicit AgentsPaneModel(QObject* parent = nullptr);
    AgentsPaneModel(Environment environment, QObject* parent = nullptr);

    bool compact() const { return compact_; }
    void setCompact(bool compact);
    Store* store() const { return store_; }
    void setStore(Store* store);
    int tick() const { return tick_; }

    // One map per agent: key, title, status, connected, present, button,
    // symbol, error.
    QVariantList agentRows() const;
    QString otherError() const { return errors_.value(QStringLiteral("other")); }
    QString copied() const { return copied_; }

    QString hiddenLabel() const;
    bool foldersOpen() const { return foldersOpen_; }
    void setFoldersOpen(bool open);
    QString folderSearch() const { return folderSearch_; }
    void setFolderSearch(const QString& text);
    bool hasFolders() const;
    // The folders that pass the search: name, count, hidden.
    RowList* folders() const { return folders_; }
    Q_INVOKABLE void setFolderHidden(const QString& name, bool hidden);

    bool redactSecrets() const { return policy_.redactSecrets; }
    void setRedactSecrets(bool on);
    bool allowWrite() const { return policy_.allowWrite; }
    void setAllowWrite(bool on);
    QString policyError() const { return policyError_; }
    QString policyDistrust() const;

    bool commandInstalled() const;
    QString commandStatus() const;
    QString commandError() const { return errors_.value(QStringLiteral("cmd")); }

    // The row's button: Remove when connected, else Add (or Add anyway).
    Q_INVOKABLE void toggleAgent(const QString& key);
    Q_INVOKABLE void copyInstructions();
    Q_INVOKABLE void commandTapped();
    Q_INVOKABLE void startCopyDiagnostics() { copyDiagnostics(); }
    QCoro::Task<void> copyDiagnostics();
    Q_INVOKABLE void rerunSetup();
    // Help opens on the agents topic.
    Q_INVOKABLE void openHelp();

    static QString missingToolMessage();

Q_SIGNALS:
    void contentChanged();
    void helpRequested();

private:
    void installCommand();
    void run(const QString& key, const std::function<void()>& action);
    void rebuild();
    void setCopied(const QString& key);
    void changePolicy(const std::function<void(AccessPolicy&)>& change);
    // Reads the policy afresh: what the switches show is what agents get.
    void readPolicy();
    void refreshFolders();

    Environment env_;
    bool compact_ = false;
    QPointer<Store> store_;
    AccessPolicy policy_;
    QString distrust_;
    QString damage_; // why the access file can't be read as written
    int tick_ = 0;
    QHash<QString, QString> errors_;
    QString copied_;
    bool foldersOpen_ = false;
    QString folderSearch_;
    QString policyError_;
    RowList* folders_;
};

} // namespace kestrin
