// A link card's state.
#include "app/links/LinkCardModel.h"

#include "app/links/LinkImageProvider.h"
#include "app/links/LinkPreviews.h"
#include "app/links/Links.h"

#include <QPointer>

namespace kestrin {

// Keeps a link card's texts and picture in step with its address. A new address is shown at once
// with whatever the shared preview cache holds; if that is nothing, a preview is requested and the
// same show step runs again once the request ends.
void LinkCardModel::setUrl(const QString& url)
{
    const QUrl next(url);
    if (next == url_)
        return;
    url_ = next;
    // Raised before fetch() copies it, so a request still running for the former address finds
    // another number and leaves the card alone.
    ++generation_;
    Q_EMIT urlChanged();
    show();
    fetch();
}

bool LinkCardModel::open() const { return Links::open(url_); }

void LinkCardModel::show()
{
    const std::optional<LinkPreview> preview = url_.isEmpty() ? std::nullopt : LinkPreviews::shared().cached(url_);
    title_ = url_.isEmpty() ? QString() : Links::cardTitle(url_, preview);
    site_ = url_.isEmpty() ? QString() : Links::cardSite(url_, preview);
    loaded_ = preview.has_value();
    if (preview && !preview->image.isNull()) {
        thumbnail_ = QStringLiteral("image");
        pictureSource_ = LinkImageProvider::source(QStringLiteral("image"), url_);
    } else if (preview && !preview->icon.isNull()) {
        thumbnail_ = QStringLiteral("icon");
        pictureSource_ = LinkImageProvider::source(QStringLiteral("icon"), url_);
    } else {
        thumbnail_ = QStringLiteral("symbol");
        pictureSource_.clear();
    }
    Q_EMIT changed();
}

void LinkCardModel::fetch()
{
    if (url_.isEmpty() || loaded_)
        return;
    const int generation = generation_;
    QPointer<LinkCardModel> self(this);
    // Everything is passed as a parameter, which the coroutine copies into its own frame; captures
    // would be gone with run when fetch() returns.
    auto run = [](QPointer<LinkCardModel> self, QUrl url, int generation) -> QCoro::Task<> {
        QCoro::Task<LinkPreview> asking = LinkPreviews::shared().preview(url);
        co_await asking;
        // The card may be gone, or showing another address by now.
        if (self && self->generation_ == generation)
            self->show();
    };
    run(self, url_, generation);
}

} // namespace kestrin
