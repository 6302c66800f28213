// The General tab of the settings window: the update rows (version, check,
// Update Now, status, automatic checks), the anonymous usage switch with
// "What is sent", open at login and the way to the permissions view.
//
// Open at login is bound to the process's LoginItem (tests give any object
// with the properties `enabled` and `message` and the invokable `set(bool)`);
// without one the row does not show. The notes folder row shows the folder
// of Markdown and text files the notes are in, and changes it, with the
// files of it the last sync left out and why.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace kestrin {

class Settings;
class Updater;

class GeneralPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString checkTitle READ checkTitle NOTIFY updaterChanged)
    Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY updaterChanged)
    Q_PROPERTY(bool updateNowShown READ updateNowShown NOTIFY updaterChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY updaterChanged)
    Q_PROPERTY(bool autoCheck READ autoCheck WRITE setAutoCheck NOTIFY updaterChanged)
    Q_PROPERTY(bool shareUsage READ shareUsage WRITE setShareUsage NOTIFY shareUsageChanged)
    Q_PROPERTY(QString usageText READ usageText NOTIFY shareUsageChanged)
    Q_PROPERTY(QObject* loginItem READ loginItem CONSTANT)
    Q_PROPERTY(QString updatesFootnote READ updatesFootnote CONSTANT)
    Q_PROPERTY(QString usageFootnote READ usageFootnote CONSTANT)
    Q_PROPERTY(QString selfUpdateNote READ selfUpdateNote CONSTANT)
    // The folder of Markdown and text files that is the notes library.
    Q_PROPERTY(QString notesFolder READ notesFolder NOTIFY notesFolderChanged)
    Q_PROPERTY(QString notesFolderError READ notesFolderError NOTIFY notesFolderChanged)
    // The files of the folder the last sync left out, "name: reason" each.
    Q_PROPERTY(QStringList leftOutFiles READ leftOutFiles NOTIFY notesFolderChanged)

public:
    // Over the shared settings, updater and login item.
    explicit GeneralPaneModel(QObject* parent = nullptr);
    GeneralPaneModel(Settings& settings, Updater& updater, QObject* loginItem, QObject* parent = nullptr);

    QString version() const;
    QString checkTitle() const;
    bool checkEnabled() const;
    bool updateNowShown() const;
    QString statusText() const;
    bool autoCheck() const;
    void setAutoCheck(bool on);
    bool shareUsage() const;
    // Stores the switch; turning it off forgets the random id.
    void setShareUsage(bool on);
    QObject* loginItem() const { return loginItem_; }

    // The report as it would be sent, as indented JSON with sorted keys;
    // "Nothing: sharing is off." while sharing is off. Made afresh each call
    // (the counters as they stand; the random id is made if missing).
    QString usageText() const;

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void reviewPermissions();

    QString notesFolder() const;
    QString notesFolderError() const { return notesFolderError_; }
    // Makes `path` the notes folder: a new library, synced afresh. False,
    // with the reason in notesFolderError, for a path that is no folder.
    Q_INVOKABLE bool setNotesFolder(const QString& path);
    // Asks for the folder with the desktop's folder picker.
    Q_INVOKABLE void chooseNotesFolder();
    // Read from the index each time: a sync may have run since.
    QStringList leftOutFiles() const;

    static QString updatesFootnote();
    static QString usageFootnote();
    // For a copy that can't replace itself (built from source, a package):
    // the sentence that says so; empty otherwise.
    QString selfUpdateNote() const;

Q_SIGNALS:
    void updaterChanged();
    void shareUsageChanged();
    void notesFolderChanged();

private:
    Settings& settings_;
    QPointer<Updater> updater_;
    QPointer<QObject> loginItem_;
    QString notesFolderError_;
};

} // namespace kestrin
