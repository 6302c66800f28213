// The user's reminders on this system: a folder of iCalendar task files with
// one subfolder per list, the layout todoman, khal and vdirsyncer read and
// write (each list folder may hold "displayname" and "color" files; each task
// is a VTODO in a .ics file named after its UID). This object stands where
// the system's reminders database would: it says whether the folder may be
// used, makes it when the user agrees, lists and makes lists, and tells when
// anything in it changed. One per process, on the main thread.
#pragma once

#include "reminders/RList.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kestrin {

class ReminderFolder : public QObject {
    Q_OBJECT

public:
    // Numbered as the system's reminders authorisation is.
    enum class Authorization { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

    static constexpr const char* kFolderSetting = "reminders.folder";
    // The colour of a list without one (the system blue).
    static constexpr const char* kDefaultColor = "#007aff";

    explicit ReminderFolder(QString path, QObject* parent = nullptr);
    ~ReminderFolder() override;

    // The process's folder, at configuredPath().
    static ReminderFolder& shared();
    static void setShared(ReminderFolder* folder);

    // KESTRIN_REMINDERS_DIR when set; else the setting reminders.folder (a
    // leading "~" expanded); else $XDG_DATA_HOME/Kestrin-Reminders. Point
    // todoman at it with path = "<folder>/*".
    static QString configuredPath();

    QString path() const { return path_; }
    QString listPath(const QString& listID) const;

    // Not determined while the folder does not exist; full access when it is
    // a folder we may read, write and enter; denied otherwise.
    Authorization authorization() const;
    // Saying yes makes the folder, private to the user; returns the state after.
    Authorization requestFullAccess();

    // The lists, by name. Never fails.
    QList<RList> lists() const;
    // Whether a list of that id exists.
    bool hasList(const QString& listID) const;
    // The list new reminders go to without one: the first list, or a new
    // "Reminders" list when there is none. Throws RemindersError when it can't be made.
    QString defaultListID();
    // A new list folder with its display name. Throws RemindersError.
    RList createList(const QString& name);
    // Removes a list with every task in it. Throws RemindersError.
    void removeList(const QString& listID);

    // Starts watching the folder, its lists and their files (again after
    // each change, since lists and files come and go); changed() follows any
    // change, several close together as one.
    void watch();

Q_SIGNALS:
    void changed();

private:
    void rewatch();

    QString path_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer settle_;
};

} // namespace kestrin
