// Downloaded fonts: the folder, the launch registration and the download.
#include "app/theme/Fonts.h"

#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/WriteAll.h"
#include "text/Regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFuture>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace kestrin::Fonts {

namespace {

// Fetches a family's stylesheet, picks the font file addresses out of it, saves the files and
// registers them with Qt, and keeps a shared set of the family names on offer. ensure() drives
// this one family at a time: download, refresh the set, then poll until the name appears. The
// service, the folder and the set sit in function-local statics guarded by one mutex, and the
// public functions return copies of them. A failed step moves on to the next variant or file, so a
// failure surfaces only as a family reported missing.
QMutex& stateLock()
{
    static QMutex m;
    return m;
}

// This slot and the two below hand out bare references, so a caller must hold stateLock() for as
// long as it uses one.
std::optional<Service>& serviceSlot()
{
    static std::optional<Service> s;
    return s;
}

QString& folderSlot()
{
    static QString f;
    return f;
}

// The set is const and replaced by swapping the pointer, so a reader that copied the pointer under
// the lock keeps its set alive while a new one goes in.
std::shared_ptr<const QSet<QString>>& installedSlot()
{
    static std::shared_ptr<const QSet<QString>> set;
    return set;
}

std::shared_ptr<const QSet<QString>> readFamilies()
{
    const QStringList families = QFontDatabase::families();
    return std::make_shared<const QSet<QString>>(families.cbegin(), families.cend());
}

bool registerFile(const QString& path) { return QFontDatabase::addApplicationFont(path) >= 0; }

bool isLoopback(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Together these bound the wait in ensure() to 20 sleeps of 80 ms, 1.6 seconds per family.
constexpr auto kPollInterval = std::chrono::milliseconds(80);
constexpr int kMaxPolls = 20;

} // namespace

std::optional<Service> serviceFromOverride(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(url.host())))
        return std::nullopt;
    // Trailing slashes go because download() appends a path that starts with one.
    QString base = address;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Keeps only scheme, host and port. An override on port 8080 with the path /fonts/ keeps
    // /fonts in cssBase, while its origin ends at the port.
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    return Service{base, origin.toString()};
}

Service service()
{
    QMutexLocker lock(&stateLock());
    // Settled on first use and kept: the environment isn't read again, and not at all if
    // setService() came first. An override that is refused falls back to Google Fonts.
    if (!serviceSlot()) {
        const QString override = Demo::environmentSnapshot().value(QStringLiteral("KESTRIN_FONTS_URL"));
        serviceSlot() = override.isEmpty() ? std::nullopt : serviceFromOverride(override);
        if (!serviceSlot())
            serviceSlot() =
                Service{QStringLiteral("https://fonts.googleapis.com"), QStringLiteral("https://fonts.gstatic.com")};
    }
    return *serviceSlot();
}

void setService(const Service& s)
{
    QMutexLocker lock(&stateLock());
    serviceSlot() = s;
}

QString folder()
{
    QMutexLocker lock(&stateLock());
    // An empty path means not chosen yet, so setFolder() with an empty string brings the default
    // back.
    if (folderSlot().isEmpty())
        folderSlot() = DataDir::appFolder() + QStringLiteral("/fonts");
    return folderSlot();
}

void setFolder(const QString& path)
{
    QMutexLocker lock(&stateLock());
    folderSlot() = path;
}

QSet<QString> installed()
{
    std::shared_ptr<const QSet<QString>> set;
    {
        QMutexLocker lock(&stateLock());
        set = installedSlot();
    }
    if (!set) {
        // The font database is read without the lock, so other threads needn't wait for it.
        set = readFamilies();
        QMutexLocker lock(&stateLock());
        // Another thread may have filled the slot in the meantime; its set stays and this one is
        // dropped, so all callers agree.
        if (!installedSlot())
            installedSlot() = set;
        else
            set = installedSlot();
    }
    return *set;
}

void refreshInstalled()
{
    auto fresh = readFamilies();
    QMutexLocker lock(&stateLock());
    installedSlot() = std::move(fresh);
}

void registerDownloaded()
{
    const QDir dir(folder());
    const QStringList entries = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString suffix = QFileInfo(name).suffix();
        if (suffix == QLatin1String("ttf") || suffix == QLatin1String("otf"))
            registerFile(dir.filePath(name));
    }
    // Runs even when the folder is missing or empty, so the set is filled from the system's fonts
    // either way.
    refreshInstalled();
}

QStringList requestVariants(const QString& family)
{
    QString parameter = family;
    parameter.replace(QLatin1Char(' '), QLatin1Char('+'));
    // "Open Sans" gives "Open+Sans:wght@400;500;600;700" and then "Open+Sans". The bare form
    // serves families that lack some of those weights, for which the service refuses the first
    // request.
    return {parameter + QStringLiteral(":wght@400;500;600;700"), parameter};
}

QStringList fontAddresses(const QString& css, const QString& fileOrigin)
{
    // Escaping makes the dots of the origin literal. Only unquoted url(...) entries that start
    // with this origin and end in .ttf match, and group 1 is the address without its wrapper.
    const text::Regex pattern(QStringLiteral("url\\((") + text::regexEscape(fileOrigin)
                              + QStringLiteral("[^)]+\\.ttf)\\)"));
    QStringList out;
    for (const auto& m : pattern.findAll(css))
        out.append(m.group(1));
    return out;
}

QString fileName(const QString& family, int position)
{
    QString base = family;
    base.replace(QLatin1Char(' '), QLatin1Char('-'));
    // "Open Sans" at position 0 becomes "Open-Sans-0.ttf". The name depends on nothing else, so a
    // repeated download overwrites its files instead of adding more.
    return base + QLatin1Char('-') + QString::number(position) + QStringLiteral(".ttf");
}

namespace {

// One GET with the default settings; the body when the answer is HTTP 200.
QCoro::Task<std::optional<QByteArray>> fetch(QNetworkAccessManager& net, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    QNetworkReply* raw = co_await net.get(request);
    // The caller owns the reply that get() returns; this frees it on each way out.
    std::unique_ptr<QNetworkReply> reply(raw);
    if (reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports no error for other success codes such as 204 either, so the status is checked
    // separately.
    if (!status.isValid() || status.toInt() != 200)
        co_return std::nullopt;
    co_return reply->readAll();
}

} // namespace

QCoro::Task<bool> download(QString family)
{
    // Folder and service are read once, so a change during a suspension can't pair one service's
    // stylesheet with another's file origin.
    const QString dirPath = folder();
    const Service svc = service();
    DataDir::makeOwnerOnlyPath(dirPath);

    QNetworkAccessManager net;
    QStringList addresses;
    // Locals, not temporaries, hold what the loops walk across suspension points.
    const QStringList variants = requestVariants(family);
    for (const QString& variant : variants) {
        const QUrl url(svc.cssBase + QStringLiteral("/css2?family=") + variant + QStringLiteral("&display=swap"),
                       QUrl::StrictMode);
        if (!url.isValid())
            continue;
        const std::optional<QByteArray> body = co_await fetch(net, url);
        if (!body)
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString css = decoder.decode(*body);
        if (decoder.hasError())
            continue;
        // The first variant that yields an address wins; a stylesheet without one lets the loop
        // try the next.
        addresses = fontAddresses(css, svc.fileOrigin);
        if (!addresses.isEmpty())
            break;
    }
    // Several font faces can point to the same file. Duplicates go before numbering, so each file
    // is fetched once and gets one position.
    addresses.removeDuplicates();

    bool registered = false;
    for (int position = 0; position < addresses.size(); ++position) {
        const QUrl url(addresses[position], QUrl::StrictMode);
        if (!url.isValid())
            continue;
        const std::optional<QByteArray> body = co_await fetch(net, url);
        if (!body)
            continue;
        const QString path = QDir(dirPath).filePath(fileName(family, position));
        const QByteArray bytes = *body;
        // The write runs on a pool thread with its own copies of path and bytes. The file closes
        // when the lambda ends, so registration below finds it complete.
        QFuture<bool> writing = QtConcurrent::run([path, bytes] {
            QFile file(path);
            return openOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Truncate) && writeAll(file, bytes);
        });
        const bool written = co_await writing;
        // One registered file is enough for success; files that fail are skipped.
        if (written && registerFile(path))
            registered = true;
    }
    co_return registered;
}

QCoro::Task<QStringList> ensure(QStringList families)
{
    families.removeDuplicates();
    std::sort(families.begin(), families.end());
    QStringList missing;
    for (const QString& name : families) {
        // Asked afresh for each name, because an earlier download in this loop may have changed
        // the set.
        if (installed().contains(name))
            continue;
        const bool saved = co_await download(name);
        if (saved) {
            refreshInstalled();
            int waits = 0;
            // Registration may succeed before the database lists the name, so the set is read
            // again after each pause until the name shows or the polls run out.
            while (!installed().contains(name)) {
                co_await QCoro::sleepFor(kPollInterval);
                if (++waits == kMaxPolls)
                    break;
                refreshInstalled();
            }
        }
        // The name decides, not the download's result: a file that registers under a different
        // family name still leaves this one missing.
        if (!installed().contains(name))
            missing.append(name);
    }
    co_return missing;
}

} // namespace kestrin::Fonts
