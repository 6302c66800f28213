// One link card's state: the address, the texts and picture it shows before
// and after the page's preview arrives, and the click. The preview is asked
// for when the card is given its address and lands when it arrives, unless
// the card has moved on to another address or is gone.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

namespace kestrin {

class LinkCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString site READ site NOTIFY changed)
    // "image" (the page's picture), "icon" (the site's icon) or "symbol".
    Q_PROPERTY(QString thumbnail READ thumbnail NOTIFY changed)
    Q_PROPERTY(QString pictureSource READ pictureSource NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    using QObject::QObject;

    QString url() const { return url_.isEmpty() ? QString() : url_.toString(QUrl::FullyEncoded); }
    void setUrl(const QString& url);
    QString title() const { return title_; }
    QString site() const { return site_; }
    QString thumbnail() const { return thumbnail_; }
    QString pictureSource() const { return pictureSource_; }
    bool loaded() const { return loaded_; }

    // Opens the address (policy applied); false when refused.
    Q_INVOKABLE bool open() const;

Q_SIGNALS:
    void urlChanged();
    void changed();

private:
    void show();
    void fetch();

    QUrl url_;
    int generation_ = 0;
    QString title_;
    QString site_;
    QString thumbnail_ = QStringLiteral("symbol");
    QString pictureSource_;
    bool loaded_ = false;
};

} // namespace kestrin
