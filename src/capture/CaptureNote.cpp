/*
 * Turns a capture into a note with a single model request. organizeCapture first fetches the
 * linked page, if there is a link, then builds the message on a background thread, sends it and
 * hands the reply to parseCaptureReply. The prompt and the parser depend on each other: the JSON
 * keys "title" and "body" and the "Source: " line named in the prompt are the ones the parser
 * looks for or adds. No state is kept between calls.
 */
#include "capture/CaptureNote.h"

#include "base/Background.h"
#include "base/DecodeError.h"
#include "text/Graphemes.h"
#include "models/OpenRouter.h"
#include "models/Prefs.h"
#include "capture/ImageCodec.h"

#include <QJsonArray>

namespace kestrin {

namespace CaptureNote {

// The capture's lines follow directly after this text, so the closing blank line is what separates
// them from the instructions. A change to the JSON keys must also be made in parseCaptureReply.
const char kPrompt[] =
    "Make a really good note from what the user just captured, so it is useful when they find it again months "
    "from now.\nRules: title = specific, max 8 words, no quotes or trailing punctuation. Body = plain text: start with "
    "one or two sentences saying what this is and why it might matter; then the useful details as \"- \" points (keep "
    "names, numbers, prices, dates, addresses, steps and quotes exactly as given); if there is a link, end with "
    "\"Source: <link>\" on its own line. Read the text in any screenshot; describe what's on screen only as far as "
    "it's useful. No markdown headings, no bold, don't repeat the title in the body. Never invent facts. Write in the "
    "language of the content.\nReply with only JSON: {\"title\": \"...\", \"body\": \"...\"}\n\n";

QString unreadableMessage()
{
    return QStringLiteral("The AI reply couldn't be read. Try again, or write the note yourself.");
}

// Only what is present gets an entry, and message joins the entries with blank lines. An empty
// capture gives an empty list.
QStringList lines(const CaptureInput& captured, const std::optional<WebPage::Page>& page)
{
    QStringList out;
    if (captured.source)
        out.append(QStringLiteral("Captured from: ") + *captured.source);
    if (captured.fileName)
        out.append(QStringLiteral("File: ") + *captured.fileName);
    if (captured.url)
        out.append(QStringLiteral("Link: ") + captured.url->toString(QUrl::FullyEncoded));
    // A fetched page's title replaces the one captured with the window, even when it is empty; in
    // that case no title line is sent.
    const std::optional<QString> title = page ? std::optional<QString>(page->title) : captured.pageTitle;
    if (title && !title->isEmpty())
        out.append(QStringLiteral("Page title: ") + *title);
    if (page && !page->description.isEmpty())
        out.append(QStringLiteral("Page description: ") + page->description);
    if (page && !page->text.isEmpty())
        out.append(QStringLiteral("Page text:\n") + page->text);
    // Cut here as well, because fromText puts no limit on typed or pasted text.
    if (!captured.text.isEmpty())
        out.append(QStringLiteral("Content:\n")
                   + text::graphemePrefix(captured.text, CaptureInput::kMaxTextCharacters));
    if (captured.image)
        out.append(QStringLiteral("A screenshot is attached."));
    return out;
}

QJsonObject message(const CaptureInput& captured, const std::optional<WebPage::Page>& page,
                    const std::optional<QByteArray>& jpeg)
{
    const QJsonObject textPart{
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("text"), QString::fromUtf8(kPrompt) + lines(captured, page).join(QStringLiteral("\n\n"))}};
    QJsonArray content{textPart};
    if (jpeg) {
        // The picture travels inside the request as a data address, so it needs no upload of its
        // own. Base64 makes it about a third larger: 300000 bytes become 400000 characters.
        const QString address = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                   {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), address}}}});
    }
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}};
}

} // namespace CaptureNote

WritingPrompts::Draft parseCaptureReply(const QString& reply, const CaptureInput& captured)
{
    const std::optional<QJsonObject> o = WritingPrompts::extractJSONObject(reply);
    // A missing key and a value of another type both fail isString, so a reply with a number as
    // its title is refused as a whole.
    if (!o || !o->value(QStringLiteral("title")).isString() || !o->value(QStringLiteral("body")).isString())
        throw DecodeError(CaptureNote::unreadableMessage());
    QString body = o->value(QStringLiteral("body")).toString();
    if (captured.url) {
        // Encoded the same way as the "Link: " line in the request, so a link that the model
        // copied exactly is found and not added twice.
        const QString link = captured.url->toString(QUrl::FullyEncoded);
        if (!body.contains(link))
            body += QStringLiteral("\n\nSource: ") + link;
    }
    return {o->value(QStringLiteral("title")).toString().trimmed(), body.trimmed()};
}

// `captured` is taken by value because the coroutine uses it after each wait, when the caller's
// own object may be gone.
QCoro::Task<WritingPrompts::Draft> organizeCapture(CaptureInput captured, WebPage::Reach reach)
{
    std::optional<WebPage::Page> page;
    if (captured.url) {
        QCoro::Task<std::optional<WebPage::Page>> fetching = WebPage::fetch(
            *captured.url, CaptureNote::kPageChars, CaptureNote::kPageRefreshes, CaptureNote::kPageTimeout, reach);
        page = co_await fetching;
    }
    // Encoding a screenshot and building a request of 50000 characters take a while.
    auto build = [captured, page] {
        std::optional<QByteArray> jpeg;
        if (captured.image)
            jpeg = ImageCodec::shared().jpegData(captured.image->data, CaptureNote::kPictureSide);
        return QList<QJsonObject>{CaptureNote::message(captured, page, jpeg)};
    };
    QCoro::Task<QList<QJsonObject>> building = Background::run(std::move(build));
    const QList<QJsonObject> messages = co_await building;
    const QString model = Prefs::model();
    QCoro::Task<QString> request = OpenRouter::complete(messages, model, std::nullopt, CaptureNote::kTimeout);
    const QString reply = co_await request;
    // The original capture is passed along because the parser needs its link to complete the body.
    co_return parseCaptureReply(reply, captured);
}

} // namespace kestrin
