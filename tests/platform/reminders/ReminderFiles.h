// A reminders folder in a scratch directory with a list or two, task files
// written as other programs write them, and a store over it.
#pragma once

#include "base/Shared.h"
#include "reminders/RItem.h"
#include "reminders/RemindersStore.h"
#include "platform/reminders/ReminderFolder.h"
#include "platform/reminders/VTodoBackend.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace kestrin::test {

class ReminderFiles {
public:
    ReminderFiles() : folder(dir.file("tasks")), installed(folder) { QDir().mkpath(folder.path()); }

    QString list(const QString& id, const QString& name = {})
    {
        const QString path = folder.listPath(id);
        QDir().mkpath(path);
        if (!name.isEmpty())
            write(path + "/displayname", name.toUtf8());
        return path;
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // A VTODO file in a list, the lines between BEGIN:VTODO and END:VTODO given.
    QString task(const QString& listID, const QString& uid, const QByteArray& lines, const QByteArray& extra = {})
    {
        const QString path = folder.listPath(listID) + "/" + uid + ".ics";
        write(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + extra
                        + "BEGIN:VTODO\r\nUID:" + uid.toUtf8() + "\r\n" + lines + "END:VTODO\r\nEND:VCALENDAR\r\n");
        return path;
    }

    TempDir dir;
    ReminderFolder folder;
    ScopedShared<ReminderFolder> installed;
};

// The items a backend shows, and one of them by id.
inline QList<RItem> openItems(VTodoBackend& b) { return await(b.items()); }
inline std::optional<RItem> find(const QList<RItem>& items, const QString& id)
{
    for (const RItem& r : items)
        if (r.id == id)
            return r;
    return std::nullopt;
}

} // namespace kestrin::test
