// A link tile's state.
#include "app/links/LinkTileModel.h"

#include "app/links/LinkImageProvider.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviews.h"
#include "app/links/Links.h"

#include <QPointer>

#include <cmath>

namespace kestrin {

void LinkTileModel::setUrl(const QString& url)
{
    const QUrl next(url);
    if (next == url_)
        return;
    url_ = next;
    // Raised before load() starts, so a load still running for the previous address finds a
    // different number and leaves the tile alone.
    ++generation_;
    Q_EMIT urlChanged();
    show();
    load();
}

void LinkTileModel::setNoteTitle(const QString& title)
{
    if (title == noteTitle_)
        return;
    noteTitle_ = title;
    Q_EMIT noteTitleChanged();
    show();
}

bool LinkTileModel::open() const { return Links::open(url_); }

// Rounded to the nearest whole number: a width of 320 gives 180.352, so 180.
int LinkTileModel::heightFor(double width) { return int(std::lround(width * 0.5636)); }

void LinkTileModel::show()
{
    if (url_.isEmpty())
        return;
    // Reads only what the shared caches hold, so it can run at any time: before the preview
    // arrives the title is the readable address, and the picture source stays empty until the
    // picture is cached.
    const std::optional<LinkPreview> preview = LinkPreviews::shared().cached(url_);
    title_ = Links::tileTitle(url_, preview);
    caption_ = Links::tileCaption(url_, noteTitle_, preview && preview->title);
    pictureSource_ =
        LinkPictures::shared().cached(url_) ? LinkImageProvider::source(QStringLiteral("picture"), url_) : QString();
    Q_EMIT changed();
}

void LinkTileModel::load()
{
    if (url_.isEmpty())
        return;
    // Everything arrives as a parameter, which the coroutine copies into its own frame. Captures
    // would live in the lambda object, which is gone once load() returns.
    auto run = [](QPointer<LinkTileModel> self, QUrl url, int generation) -> QCoro::Task<> {
        QCoro::Task<LinkPreview> previewing = LinkPreviews::shared().preview(url);
        co_await previewing;
        if (!self || self->generation_ != generation)
            co_return;
        self->show();
        QCoro::Task<QImage> picturing = LinkPictures::shared().image(url);
        co_await picturing;
        if (self && self->generation_ == generation)
            self->show();
    };
    run(QPointer<LinkTileModel>(this), url_, generation_);
}

} // namespace kestrin
