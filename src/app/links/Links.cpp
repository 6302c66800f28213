// Links as every view shows and opens them.
#include "app/links/Links.h"

#include "base/Settings.h"
#include "notes/LinkFinder.h"
#include "notes/web/LinkOpening.h"
#include "app/links/LinkImageProvider.h"
#include "app/links/UrlOpener.h"
#include "app/theme/Theme.h"

namespace kestrin {

Links& Links::instance()
{
    // Built on the first call and never deleted, so references to it stay valid until the process
    // ends.
    static Links* links = new Links();
    return *links;
}

Links* Links::create(QQmlEngine*, QJSEngine*)
{
    Links* links = &instance();
    // Without this a QML engine could take ownership and delete the object while C++ callers or
    // another engine still use it.
    QJSEngine::setObjectOwnership(links, QJSEngine::CppOwnership);
    return links;
}

void Links::watchSettings() const
{
    SettingsWatcher* watcher = Settings::shared().watcher();
    // Calling this repeatedly is cheap and connects once per watcher; a second connection would
    // announce each change twice. The QPointer turns null if the watcher is destroyed, so a new
    // one is then picked up.
    if (!watcher || watched_ == watcher)
        return;
    if (watched_)
        QObject::disconnect(watched_, nullptr, this, nullptr);
    watched_ = watcher;
    auto* self = const_cast<Links*>(this);
    QObject::connect(watcher, &SettingsWatcher::changed, self, [self](const QString& key) {
        if (key == QLatin1String(kPreviewsKey))
            Q_EMIT self->previewsEnabledChanged();
    });
}

bool Links::previewsEnabled() const
{
    // The getter itself starts the watching, so a binding that has read the property hears of
    // later changes.
    watchSettings();
    return Settings::shared().boolValue(QString::fromLatin1(kPreviewsKey), true);
}

void Links::setPreviewsEnabled(bool on)
{
    watchSettings();
    if (previewsEnabled() == on)
        return;
    Settings::shared().setBool(QString::fromLatin1(kPreviewsKey), on);
    // The watcher tells everyone, this singleton included.
}

bool Links::open(const QUrl& url)
{
    // The QML overload and LinkTileModel::open() both end up here, so the policy check covers them
    // as well.
    if (!LinkOpening::mayOpen(url))
        return false;
    return UrlOpener::shared().open(url);
}

// Strict parsing makes a malformed address an invalid QUrl instead of quietly repairing it.
bool Links::open(const QString& url) { return open(QUrl(url, QUrl::StrictMode)); }

QStringList Links::uniqueLinks(const QString& text, int limit) const
{
    QStringList out;
    for (const QUrl& url : LinkedText::uniqueLinkURLs(text, limit))
        out.append(LinkFinder::absoluteString(url));
    return out;
}

QString Links::linkedText(const QString& text, int) const
{
    return richText(text, LinkedText::spans(text), linkColor());
}

QString Links::shapedPicture(const QString& source, const QString& mode, double width, double height,
                             double radius) const
{
    return LinkImageProvider::shaped(source, mode, QSizeF(width, height), radius);
}

QColor Links::linkColor() { return Theme::link(Theme::isDark()); }

QString Links::richText(const QString& text, const QList<LinkedText::Span>& spans, const QColor& color)
{
    auto escaped = [](const QString& s) {
        // Escaping comes first; the other way round, the inserted line break tags would be escaped
        // and shown as text.
        QString out = s.toHtmlEscaped();
        out.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        return out;
    };
    const QString colour = color.name(QColor::HexRgb);
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    qsizetype at = 0;
    for (const LinkedText::Span& s : spans) {
        // Spans are expected in text order. One that starts before the end of the last link, or
        // runs past the text, is skipped and its characters come out as plain text. With spans at
        // 0 to 10 and 5 to 15, the first moves the position to 10, the second is dropped, and the
        // text from 10 on follows unlinked.
        if (s.range.location < at || s.range.end() > text.size())
            continue;
        html += escaped(text.mid(at, s.range.location - at));
        const bool note = s.url.scheme() == QLatin1String("note");
        // The address is escaped as well, so a quote or ampersand in it cannot end the attribute
        // or be read as markup.
        html += QStringLiteral("<a href=\"") + LinkFinder::absoluteString(s.url).toHtmlEscaped()
                + QStringLiteral("\" style=\"color: ") + colour
                + (note ? QStringLiteral("; text-decoration: none;\">")
                        : QStringLiteral("; text-decoration: underline;\">"))
                + escaped(text.mid(s.range.location, s.range.length)) + QStringLiteral("</a>");
        at = s.range.end();
    }
    // The rest after the last link; a text without spans passes through here whole.
    html += escaped(text.mid(at)) + QStringLiteral("</span>");
    return html;
}

QString Links::cardTitle(const QUrl& url, const std::optional<LinkPreview>& preview)
{
    // Once a preview exists its host stands in for a missing title; before that the address itself
    // has to supply the line.
    if (preview)
        return preview->title.value_or(preview->host);
    return url.host().isEmpty() ? LinkFinder::absoluteString(url) : url.host();
}

QString Links::cardSite(const QUrl& url, const std::optional<LinkPreview>& preview)
{
    return preview ? preview->host : url.host();
}

QString Links::tileTitle(const QUrl& url, const std::optional<LinkPreview>& preview)
{
    if (preview && preview->title)
        return *preview->title;
    return readableAddress(url);
}

QString Links::tileCaption(const QUrl& url, const QString& noteTitle, bool titled)
{
    QString host = url.host();
    host.remove(QStringLiteral("www."));
    if (!titled || host.isEmpty())
        return QStringLiteral("From ") + noteTitle;
    return host + QStringLiteral(" · from ") + noteTitle;
}

QString Links::readableAddress(const QUrl& url)
{
    QString host = url.host();
    // Addresses without a host, such as mailto ones, are shown whole.
    if (host.isEmpty())
        return LinkFinder::absoluteString(url);
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    return host + path;
}

} // namespace kestrin
