// A capture (a window with its page, the clipboard, a dropped or opened file)
// made into a note by the model in one request: what the capture holds, the
// linked page's title, description and text, and the screenshot as a JPEG go
// out with the capture prompt; the reply's title and body come back, the body
// naming its source link. Pure request and reply: nothing is logged or stored.
//
//   WritingPrompts::Draft note = co_await organizeCapture(capture);
#pragma once

#include "notes/web/WebPage.h"
#include "ask/WritingPrompts.h"
#include "capture/CaptureInput.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace kestrin {

namespace CaptureNote {

using namespace std::chrono_literals;

// The fixed prompt, exactly as sent (it ends with a blank line).
extern const char kPrompt[];
// The linked page: its time limit, the characters of its text and the page
// refreshes followed.
inline constexpr double kPageTimeout = 12;
inline constexpr int kPageChars = 12000;
inline constexpr int kPageRefreshes = 2;
// The screenshot's longer side, in pixels.
inline constexpr double kPictureSide = 1600;
inline constexpr std::chrono::milliseconds kTimeout = 120s;

QString unreadableMessage(); // "The AI reply couldn't be read. Try again, or write the note yourself."

// The lines describing the capture (and its fetched page), in order.
QStringList lines(const CaptureInput& captured, const std::optional<WebPage::Page>& page);
// The request's one user message: the text part and, given a JPEG, the image part.
QJsonObject message(const CaptureInput& captured, const std::optional<WebPage::Page>& page,
                    const std::optional<QByteArray>& jpeg);

} // namespace CaptureNote

// The title and body of the model's reply (trimmed), the capture's link
// appended as "Source: " when the body lacks it; throws DecodeError with
// CaptureNote::unreadableMessage() when the reply holds no such object.
WritingPrompts::Draft parseCaptureReply(const QString& reply, const CaptureInput& captured);

// Fetches the capture's page (within `reach`), encodes its picture and asks
// the model. Errors of the request pass through; an unreadable reply throws
// as parseCaptureReply.
QCoro::Task<WritingPrompts::Draft> organizeCapture(CaptureInput captured,
                                                   WebPage::Reach reach = WebPage::Reach::internet());

} // namespace kestrin
