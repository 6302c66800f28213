// A saved link's row state.
#include "app/home/SavedLinkRowModel.h"

#include "app/links/LinkImageProvider.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviews.h"
#include "app/links/Links.h"

#include <QPointer>

namespace kestrin {

// Turns a link's address, its note's title and the picture switch into the texts and thumbnail of
// one row. The setters signal only a real change, and load() fills in the preview and then the
// picture. A new address clears both and raises generation_, so a load still waiting for the old
// address gives up when it resumes.
QString SavedLinkRowModel::titleFor(const QUrl& url, const std::optional<LinkPreview>& preview)
{
    return Links::tileTitle(url, preview);
}

QString SavedLinkRowModel::sourceFor(const QUrl& url, const QString& noteTitle, bool titled)
{
    return Links::tileCaption(url, noteTitle, titled);
}

void SavedLinkRowModel::setUrl(const QString& url)
{
    const QUrl next(url);
    if (next == url_)
        return;
    url_ = next;
    ++generation_;
    preview_.reset();
    pictureSource_.clear();
    Q_EMIT urlChanged();
    Q_EMIT changed();
}

void SavedLinkRowModel::setNoteTitle(const QString& title)
{
    if (title == noteTitle_)
        return;
    noteTitle_ = title;
    Q_EMIT changed();
}

void SavedLinkRowModel::setPictures(bool on)
{
    if (on == pictures_)
        return;
    pictures_ = on;
    Q_EMIT changed();
}

QString SavedLinkRowModel::title() const { return titleFor(url_, preview_); }

bool SavedLinkRowModel::open() const { return Links::open(url_); }

void SavedLinkRowModel::load()
{
    if (!pictures_ || url_.isEmpty())
        return;
    // The lambda captures nothing: its parameters are copied into the coroutine's frame and
    // outlive load(), while captures would be gone with the lambda after the first wait.
    auto run = [](QPointer<SavedLinkRowModel> self, QUrl url, int generation) -> QCoro::Task<> {
        QCoro::Task<LinkPreview> previewing = LinkPreviews::shared().preview(url);
        const LinkPreview preview = co_await previewing;
        // The row may have been destroyed or given another address during the wait, so self is
        // tested before its generation is read.
        if (!self || self->generation_ != generation)
            co_return;
        self->preview_ = preview;
        Q_EMIT self->changed();
        QCoro::Task<QImage> picturing = LinkPictures::shared().image(url);
        const QImage image = co_await picturing;
        if (!self || self->generation_ != generation || image.isNull())
            co_return;
        self->pictureSource_ = LinkImageProvider::source(QStringLiteral("picture"), url);
        Q_EMIT self->changed();
    };
    run(QPointer<SavedLinkRowModel>(this), url_, generation_);
}

} // namespace kestrin
