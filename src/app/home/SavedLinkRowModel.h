// One saved link on Home: its title (the page's, else the site), the line
// naming the site and the note it was found in, and its thumbnail once the
// shared link pictures have one. The preview is asked for first, then the
// picture, one after the other; nothing is fetched while pictures are off.
#pragma once

#include "app/links/LinkPreview.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrin {

class SavedLinkRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString noteTitle READ noteTitle WRITE setNoteTitle NOTIFY changed)
    Q_PROPERTY(bool pictures READ pictures WRITE setPictures NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY changed)
    Q_PROPERTY(QString pictureSource READ pictureSource NOTIFY changed)

public:
    using QObject::QObject;

    // The preview's title when it has one (even an empty one), else the
    // host, else the whole address.
    static QString titleFor(const QUrl& url, const std::optional<LinkPreview>& preview);
    // "<host without www.> · from <note title>".
    static QString sourceFor(const QUrl& url, const QString& noteTitle, bool titled = true);

    QString url() const { return url_.toString(QUrl::FullyEncoded); }
    void setUrl(const QString& url);
    QString noteTitle() const { return noteTitle_; }
    void setNoteTitle(const QString& title);
    bool pictures() const { return pictures_; }
    void setPictures(bool on);
    QString title() const;
    QString sourceLine() const { return sourceFor(url_, noteTitle_, preview_ && preview_->title); }
    QString pictureSource() const { return pictureSource_; }

    // The row came on screen: the preview, then the picture.
    Q_INVOKABLE void load();
    // Opens the page in the default browser (address policy applied).
    Q_INVOKABLE bool open() const;

Q_SIGNALS:
    void urlChanged();
    void changed();

private:
    QUrl url_;
    QString noteTitle_;
    bool pictures_ = true;
    std::optional<LinkPreview> preview_;
    QString pictureSource_;
    int generation_ = 0;
};

} // namespace kestrin
