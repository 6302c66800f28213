// The QML singleton `Links`: what every view that shows links shares. The one
// way a click opens an address (only http, https and mailto leave the
// application), the setting that turns link previews on and off, the distinct
// addresses of a text, and a plain text turned into rich text with its
// addresses live, in the link colour of the applied look. Main thread.
#pragma once

#include "notes/web/LinkedText.h"
#include "app/links/LinkPreview.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

class Links : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Links)
    QML_SINGLETON
    Q_PROPERTY(bool previewsEnabled READ previewsEnabled WRITE setPreviewsEnabled NOTIFY previewsEnabledChanged)

public:
    static constexpr const char* kPreviewsKey = "linkPreviews";

    // The one instance, also QML's (never a second one per engine).
    static Links* create(QQmlEngine*, QJSEngine*);
    static Links& instance();

    bool previewsEnabled() const;
    void setPreviewsEnabled(bool on);

    // Opens `url` when the click policy allows it; false when refused or the
    // desktop could not open it.
    Q_INVOKABLE bool open(const QString& url);
    static bool open(const QUrl& url);

    Q_INVOKABLE QStringList uniqueLinks(const QString& text, int limit) const;
    // Rich text of `text` (escaped, line breaks and spaces kept) with its
    // addresses as links. `themeVersion` is only there so bindings redo it
    // when the look changes.
    Q_INVOKABLE QString linkedText(const QString& text, int themeVersion = 0) const;
    // A link picture's source drawn into `width` × `height` points with
    // rounded corners: "fill" crops to cover, "stretch" stretches.
    Q_INVOKABLE QString shapedPicture(const QString& source, const QString& mode, double width, double height,
                                      double radius) const;

    // The link colour of the applied look (the theme's, readable on its
    // background).
    static QColor linkColor();
    // The rich-text form of `text` with `spans` linked in `color`; links to
    // notes are coloured but not underlined.
    static QString richText(const QString& text, const QList<LinkedText::Span>& spans, const QColor& color);

    // The first line of a card and the two lines of a tile, by what is known.
    static QString cardTitle(const QUrl& url, const std::optional<LinkPreview>& preview);
    static QString cardSite(const QUrl& url, const std::optional<LinkPreview>& preview);
    // Without a fetched title a tile names the page by its address (site and
    // path) and its caption names only the note, so the site isn't said twice.
    static QString tileTitle(const QUrl& url, const std::optional<LinkPreview>& preview);
    static QString tileCaption(const QUrl& url, const QString& noteTitle, bool titled = true);
    // "example.com/recipes/pasta": the address as a person reads it, without
    // scheme, "www.", query or trailing slash.
    static QString readableAddress(const QUrl& url);

Q_SIGNALS:
    void previewsEnabledChanged();

private:
    Links() = default;
    // Follows the shared settings' changes to the previews switch, from any
    // window (the settings window sets it).
    void watchSettings() const;

    mutable QPointer<QObject> watched_;
};

} // namespace kestrin
