// Revealing a file in the file manager.
#include "app/help/FileReveal.h"

#include "base/Shared.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kestrin {

FileReveal& FileReveal::shared()
{
    return sharedInstance<FileReveal>([] { return new FileReveal; });
}

void FileReveal::setShared(FileReveal* reveal) { installShared(reveal); }

void FileReveal::reveal(const QString& path)
{
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{file.toString()} << QString();
        // A short wait: without a file manager on the bus the call fails at once.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace kestrin
