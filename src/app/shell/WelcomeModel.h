// The first-run screen's logic: the pasted key, one check at a time against
// the model service, and on success the saved key that moves the window on;
// and the folder of the person's notes, offered from what the home holds.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class RowList;
class Store;

class WelcomeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window.")
    Q_MOC_INCLUDE("app/controls/RowList.h")
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)
    // Continue is enabled for any typed text, blanks included, while no check runs.
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    // The notes folder: folders found that look like notes (~/Notes, vaults),
    // and the one chosen, as the field shows it.
    Q_PROPERTY(QStringList folderChoices READ folderChoices CONSTANT)
    // The demo reads its own sample library: no folder of notes to offer.
    Q_PROPERTY(bool offersNotesFolder READ offersNotesFolder CONSTANT)
    Q_PROPERTY(QString notesFolderLabel READ notesFolderLabel NOTIFY notesFolderChanged)
    // The chosen folder as a person reads it ("~/Documents/Vault"); empty for none.
    Q_PROPERTY(QString notesFolderShown READ notesFolderShown NOTIFY notesFolderChanged)
    // Roles name, path (as a person reads it), folder (as stored), chosen:
    // one row per folder found.
    Q_PROPERTY(kestrin::RowList* folderRows READ folderRows CONSTANT)

public:
    explicit WelcomeModel(Store& store, QObject* parent = nullptr);

    QString key() const { return key_; }
    void setKey(const QString& key);
    bool checking() const { return checking_; }
    const std::optional<QString>& error() const { return error_; }
    QVariant errorValue() const { return error_ ? QVariant(*error_) : QVariant(); }
    bool canContinue() const { return !checking_ && !key_.isEmpty(); }

    // Return or Continue: starts a check unless one runs.
    Q_INVOKABLE void submit();
    // The running check, for callers that wait for it.
    QCoro::Task<> check();

    QStringList folderChoices() const;
    bool offersNotesFolder() const;
    QString notesFolderLabel() const;
    QString notesFolderShown() const;
    RowList* folderRows() const;
    // `path` with the home folder written "~".
    static QString shortPath(const QString& path);
    // Makes the folder the notes library (before or after the key).
    Q_INVOKABLE void useNotesFolder(const QString& path);
    // Asks for it with the desktop's folder picker.
    Q_INVOKABLE void chooseNotesFolder();

Q_SIGNALS:
    void keyChanged();
    void checkingChanged();
    void errorChanged();
    void canContinueChanged();
    void checkFinished();
    void notesFolderChanged();

private:
    void setChecking(bool on);
    void setError(const std::optional<QString>& e);

    Store& store_;
    QString key_;
    bool checking_ = false;
    std::optional<QString> error_;
    mutable std::optional<QStringList> folderChoices_;
    RowList* folderRows_;
    void updateFolderRows() const;
};

} // namespace kestrin
