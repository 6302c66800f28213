// A capture made into a note by the model: the lines that describe it, the
// request (its text part, the screenshot as a JPEG data address, the linked
// page read from a loopback page server) sent to the mock model service, and
// the reading of the reply.
#include "base/DecodeError.h"
#include "base/Shared.h"
#include "privacy/SecretVault.h"
#include "models/KeyStore.h"
#include "models/ModelError.h"
#include "capture/CaptureNote.h"
#include "capture/ImageCodec.h"
#include "platform/imaging/QtImageCodec.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/OneShotRequest.h"
#include "support/PageServer.h"
#include "support/UserFolders.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace kestrin;
using test::Mock::content;

namespace {

// Compared word for word, so every kind of unreadable reply has to give this same message.
const QString kUnreadable = "The AI reply couldn't be read. Try again, or write the note yourself.";
const QString kPrompt = QString::fromUtf8(CaptureNote::kPrompt);

// The message of the failure of type E that run throws.
template <typename E> QString failure(const std::function<void()>& run)
{
    // Only E is caught. An exception of another type passes through and fails the test, so the
    // type is checked along with the message. The text returned when nothing is thrown can't be
    // taken for a real message.
    try {
        run();
    } catch (const E& e) {
        return e.message();
    }
    return "(no error)";
}

// The picture is 3200 pixels wide so that the request has to shrink it, and "Window title" differs
// from the titles of the fetched pages so that tests can tell which one was used.
CaptureInput browserCapture(const QUrl& url)
{
    CaptureInput c;
    c.url = url;
    c.source = "Firefox";
    c.pageTitle = "Window title";
    QImage picture(3200, 1000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    c.image = QtImageCodec::captured(picture);
    return c;
}

TEST(CaptureNoteText, PromptIsExact)
{
    // Counts bytes, so any edit of the prompt has to change this number too.
    EXPECT_EQ(QByteArray(CaptureNote::kPrompt).size(), 737);
    // The closing blank line parts the prompt from the first line about the capture, which is
    // appended directly.
    EXPECT_TRUE(kPrompt.endsWith("{\"title\": \"...\", \"body\": \"...\"}\n\n"));
}

TEST(CaptureNoteText, LinesFollowWhatTheCaptureHolds)
{
    const QUrl url("https://shop.example/item?id=4");
    // The fetched title replaces "Window title". The last field gives no line of its own.
    const WebPage::Page page{url.toString(), "Fetched title", "About it", "Price 40 EUR", "shop.example"};
    const CaptureInput browser = browserCapture(url);
    EXPECT_EQ(
        CaptureNote::lines(browser, page),
        QStringList({"Captured from: Firefox", "Link: https://shop.example/item?id=4", "Page title: Fetched title",
                     "Page description: About it", "Page text:\nPrice 40 EUR", "A screenshot is attached."}));
    // No page: the capture's own title, nothing of the page.
    EXPECT_EQ(CaptureNote::lines(browser, std::nullopt),
              QStringList({"Captured from: Firefox", "Link: https://shop.example/item?id=4", "Page title: Window title",
                           "A screenshot is attached."}));
    // A fetched page without a title gives no title line, whatever the capture had.
    const WebPage::Page untitled{url.toString(), "", "", "", ""};
    EXPECT_EQ(
        CaptureNote::lines(browser, untitled),
        QStringList({"Captured from: Firefox", "Link: https://shop.example/item?id=4", "A screenshot is attached."}));

    // A field that is set but empty still gets its line. Only one that was never set is left out,
    // as the clipboard capture below shows.
    CaptureInput file;
    file.fileName = "";
    file.source = "";
    file.text = "Minutes";
    EXPECT_EQ(CaptureNote::lines(file, std::nullopt), QStringList({"Captured from: ", "File: ", "Content:\nMinutes"}));

    // Clipboard text alone, cut to 40000 characters.
    CaptureInput clip;
    // Set directly, so no cut was made when the capture was built. The limit has to hold here as
    // well.
    clip.text = QString(50000, QLatin1Char('w'));
    const QStringList clipLines = CaptureNote::lines(clip, std::nullopt);
    ASSERT_EQ(clipLines.size(), 1);
    EXPECT_EQ(clipLines[0], "Content:\n" + QString(40000, QLatin1Char('w')));

    // Without a picture there is a single text part: the prompt followed at once by the lines. An
    // empty capture leaves the prompt alone.
    const QJsonObject message = CaptureNote::message(clip, std::nullopt, std::nullopt);
    const QJsonArray parts = message.value("content").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject().value("text").toString(), kPrompt + clipLines[0]);
    EXPECT_EQ(CaptureNote::message(CaptureInput{}, std::nullopt, std::nullopt)
                  .value("content")
                  .toArray()[0]
                  .toObject()
                  .value("text")
                  .toString(),
              kPrompt);
}

TEST(CaptureNoteReply, ReadsTitleAndBodyLeniently)
{
    // The table below keeps references to these two captures, so they must be declared before it
    // and outlive it.
    CaptureInput plain;
    CaptureInput linked;
    linked.url = QUrl("https://a.example/p");
    // The JSON object is found among prose and code fences, unknown keys are ignored and both
    // values are trimmed. A capture with a link gets a "Source:" paragraph, unless the body
    // already holds the address. Empty strings are accepted.
    const struct {
        const char* reply;
        const CaptureInput& capture;
        const char* title;
        const char* body;
    } cases[] = {
        {"Here it is:\n```json\n{\"title\": \"T\", \"body\": \"B\"}\n```", plain, "T", "B"},
        {"{\"title\": \" \\n Trip \", \"body\": \"\\n Pack \\n\", \"extra\": 1}", plain, "Trip", "Pack"},
        {"{\"title\": \"T\", \"body\": \"See https://a.example/p today\"}", linked, "T",
         "See https://a.example/p today"},
        {"{\"title\": \"T\", \"body\": \"Body\"}", linked, "T", "Body\n\nSource: https://a.example/p"},
        {"{\"title\": \"\", \"body\": \"\"}", plain, "", ""},
    };
    for (const auto& c : cases) {
        const WritingPrompts::Draft d = parseCaptureReply(QString::fromUtf8(c.reply), c.capture);
        EXPECT_EQ(d.title, QString::fromUtf8(c.title)) << c.reply;
        EXPECT_EQ(d.body, QString::fromUtf8(c.body)) << c.reply;
    }
    // Refused, in contrast: no object, braces in the wrong order, broken JSON, a missing key, and
    // a value that isn't a string. A number as title isn't converted.
    for (const char* unreadable : {"no json here", "} then {", R"(Sure: {"title": 5, "body": "x"})",
                                   R"({"title": "T"})", R"({"title": "T", "body": ["x"]})", "{not json}", ""})
        EXPECT_EQ(failure<DecodeError>([&] { parseCaptureReply(QString::fromUtf8(unreadable), plain); }), kUnreadable)
            << unreadable;
}

class CaptureNoteRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the key is saved, so that the test key is written to the isolated folders
        // and not to the user's own.
        test::isolateUserFolders();
        KeyStore::save("sk-or-v1-capture-test");
    }
    // An empty key counts as none, so no later test finds this one.
    void TearDown() override { KeyStore::save(""); }

    QtImageCodec codec;
    ScopedShared<ImageCodec> useCodec{codec};
};

TEST_F(CaptureNoteRequest, BrowserCaptureSendsThePageAndTheScreenshot)
{
    test::PageServer web;
    web.page("shop.example", "/item",
             test::PageServer::html("<html><head><title>Blue kettle</title><meta name=\"description\" "
                                    "content=\"A kettle\"></head><body><p>The blue kettle costs 40 EUR and "
                                    "ships within two days.</p></body></html>"));
    const QUrl url = web.url("shop.example", "/item");
    // The reply leaves out the link, so the source paragraph checked below has to be added after
    // it is read.
    test::MockModelServer server(
        {{"chat", content(R"(Sure! {"title": "Blue kettle", "body": "A kettle for 40 EUR"})")}});

    const WritingPrompts::Draft note = test::await(organizeCapture(browserCapture(url), web.reach()));
    EXPECT_EQ(note.title, "Blue kettle");
    EXPECT_EQ(note.body, "A kettle for 40 EUR\n\nSource: " + url.toString());
    // One capture must fetch its page just once.
    EXPECT_EQ(web.count("shop.example", "/item"), 1);

    const QJsonArray parts = test::oneShotMessage(server).value("content").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("type").toString(), "text");
    const QString text = parts[0].toObject().value("text").toString();
    // The parts are joined by blank lines, and the title is the fetched one, not the window's.
    EXPECT_TRUE(text.startsWith(kPrompt + "Captured from: Firefox\n\nLink: " + url.toString()
                                + "\n\nPage title: Blue kettle\n\nPage description: A kettle\n\nPage text:\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("ships within two days.\n\nA screenshot is attached.")) << text.toStdString();

    EXPECT_EQ(parts[1].toObject().value("type").toString(), "image_url");
    const QString address = parts[1].toObject().value("image_url").toObject().value("url").toString();
    ASSERT_TRUE(address.startsWith("data:image/jpeg;base64,"));
    // 23 is the length of the prefix checked just above, so what remains is the base64 alone.
    QByteArray jpeg = QByteArray::fromBase64(address.mid(23).toLatin1());
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    // 3200 x 1000 is halved to 1600 x 500, keeping its proportions.
    EXPECT_EQ(reader.size(), QSize(1600, 500));
}

TEST_F(CaptureNoteRequest, UnreadablePictureAndPageStillMakeANote)
{
    test::PageServer web;
    // The page answers 404, so nothing fetched is used and the capture's own title stands.
    web.page("gone.example", "/", test::PageServer::status(404));
    CaptureInput c;
    c.url = web.url("gone.example", "/");
    c.pageTitle = "Old title";
    // These bytes can't be decoded, so no image part is sent, and the note is still made. The
    // screenshot line depends on the capture holding an image, not on that part.
    c.image = CapturedImage{QByteArray("not a picture"), QSize(10, 10)};
    test::MockModelServer server({{"chat", content(R"({"title": "Gone", "body": "x"})")}});
    test::await(organizeCapture(c, web.reach()));
    const QJsonArray parts = test::oneShotMessage(server).value("content").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_TRUE(parts[0].toObject().value("text").toString().endsWith(
        "\n\nPage title: Old title\n\nA screenshot is attached."));
}

TEST_F(CaptureNoteRequest, SecretsStayHomeAndComeBackInTheNote)
{
    CaptureInput c;
    c.text = "Wifi\npassword: hunter2-Very-Secret";
    // A fresh vault makes the first placeholder {{secret_1}}, the one the prepared reply uses. A
    // vault already in use could number it otherwise.
    SecretVault vault; // placeholders numbered from 1
    ScopedShared<SecretVault> useVault{vault};
    test::MockModelServer server({{"chat", content(R"({"title": "Wifi", "body": "The {{secret_1}}"})")}});
    const WritingPrompts::Draft note = test::await(organizeCapture(c));
    // The raw body is searched, so the password would be found wherever in the request it was put.
    const QString sent = QString::fromUtf8(server.requests().at(0).body);
    EXPECT_FALSE(sent.contains("hunter2"));
    EXPECT_FALSE(note.body.contains("{{secret_"));
    // The real value is put back after the reply arrives, so the model only ever handles the
    // placeholder.
    EXPECT_TRUE(note.body.contains("hunter2-Very-Secret")) << note.body.toStdString();
}

TEST_F(CaptureNoteRequest, ErrorsOfTheServicePassThrough)
{
    CaptureInput c;
    c.text = "x";
    {
        // The service answers normally here. The failure comes from reading a reply that has no
        // JSON.
        test::MockModelServer server({{"chat", content("I can't do that")}});
        EXPECT_EQ(failure<DecodeError>([&] { test::await(organizeCapture(c)); }), kUnreadable);
    }
    // With the key emptied, the call must fail before anything is sent. The server is there to
    // show that no request reached it.
    KeyStore::save("");
    test::MockModelServer server({{"chat", content("{}")}});
    // Any ModelError will do: its type is what matters, and its wording isn't checked.
    EXPECT_NE(failure<ModelError>([&] { test::await(organizeCapture(c)); }), "(no error)");
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
