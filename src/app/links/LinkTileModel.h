// One link tile's state: a web link found in a note, its title and caption,
// and its picture once the shared link pictures have one. The preview comes
// first (title), then the picture.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

namespace kestrin {

class LinkTileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString noteTitle READ noteTitle WRITE setNoteTitle NOTIFY noteTitleChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString pictureSource READ pictureSource NOTIFY changed)

public:
    using QObject::QObject;

    QString url() const { return url_.isEmpty() ? QString() : url_.toString(QUrl::FullyEncoded); }
    void setUrl(const QString& url);
    QString noteTitle() const { return noteTitle_; }
    void setNoteTitle(const QString& title);
    QString title() const { return title_; }
    QString caption() const { return caption_; }
    QString pictureSource() const { return pictureSource_; }

    // Opens the page (policy applied); false when refused.
    Q_INVOKABLE bool open() const;

    // The picture's height for a tile `width` points wide.
    Q_INVOKABLE int pictureHeight(double width) const { return heightFor(width); }
    static int heightFor(double width);

Q_SIGNALS:
    void urlChanged();
    void noteTitleChanged();
    void changed();

private:
    void show();
    void load();

    QUrl url_;
    QString noteTitle_;
    int generation_ = 0;
    QString title_;
    QString caption_;
    QString pictureSource_;
};

} // namespace kestrin
