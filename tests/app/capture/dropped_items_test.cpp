// Drops and pastes that carry a picture without a file: encoded picture bytes
// and an image object only this program's GUI side can read both become the
// picture shape, in the order the core's providers take them.
#include "base/Shared.h"
#include "capture/ImageCodec.h"
#include "platform/imaging/QtImageCodec.h"
#include "app/capture/DroppedItems.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Checks how the contents of a drag or a paste become a CaptureInput. For a drop,
// DroppedItems::providers turns the mime data into a list of providers and
// CaptureInput::fromProviders picks one result from it; DroppedItems::pasted goes from mime data
// to a result in one call. A drop that arrives from QML as a map of formats first passes through
// DroppedItems::mimeData. The pictures are made in memory in known sizes, so a result can be
// recognised by its size alone, and the fixture shares a real QtImageCodec while each test runs.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image;
}

// QBuffer writes into the array it is pointed at without owning it, so bytes is declared first and
// outlives the buffer.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class DroppedItemsTest : public ::testing::Test {
protected:
    QtImageCodec codec;
    // Refers to codec, which is therefore declared before it.
    ScopedShared<ImageCodec> useCodec{codec};
};

TEST_F(DroppedItemsTest, APictureWithoutAFileIsThePictureShape)
{
    struct Case {
        const char* what;
        // Fills an object made by the loop, because a QMimeData is a QObject and can't be copied
        // into the table.
        std::function<void(QMimeData&)> fill;
        QSize size;
    };
    const QList<Case> cases{
        {"an image object (a drag from inside the program)",
         [](QMimeData& d) { d.setImageData(picture(30, 20)); },
         {30, 20}},
        {"PNG bytes", [](QMimeData& d) { d.setData(QStringLiteral("image/png"), png(picture(12, 7))); }, {12, 7}},
        {"PNG bytes beside an empty image/jpeg entry",
         [](QMimeData& d) {
             // The jpeg entry is announced but holds no bytes, so the size 5×9 can only come from
             // the PNG beside it.
             d.setData(QStringLiteral("image/jpeg"), {});
             d.setData(QStringLiteral("image/png"), png(picture(5, 9)));
         },
         {5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        c.fill(data);
        // Each case goes through both routes, drop and paste, and must give the same size.
        const std::optional<CaptureInput> dropped = CaptureInput::fromProviders(DroppedItems::providers(data));
        ASSERT_TRUE(dropped && dropped->image);
        EXPECT_EQ(dropped->image->size, c.size);
        EXPECT_TRUE(dropped->text.isEmpty());
        // No file was involved, so there is no name to pass on.
        EXPECT_FALSE(dropped->fileName);
        EXPECT_EQ(dropped->summary(), "An image");
        const std::optional<CaptureInput> pasted = DroppedItems::pasted(data);
        ASSERT_TRUE(pasted && pasted->image);
        EXPECT_EQ(pasted->image->size, c.size);
    }
}

TEST_F(DroppedItemsTest, ThePictureComesAfterAddressesAndText)
{
    QMimeData data;
    // The picture is set before the address, yet the address wins: the order in which the data was
    // filled doesn't decide.
    data.setImageData(picture(8, 8));
    data.setUrls({QUrl(QStringLiteral("https://example.com/cat.png"))});
    const std::optional<CaptureInput> dropped = CaptureInput::fromProviders(DroppedItems::providers(data));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->url, QUrl(QStringLiteral("https://example.com/cat.png")));
    EXPECT_FALSE(dropped->image);

    // A paste of blank text with the picture gives the picture; a copied file
    // that can't be read gives nothing, whatever else is there.
    QMimeData blank;
    // Only white space, which doesn't count as text and so doesn't hide the picture.
    blank.setText(QStringLiteral("  \n"));
    blank.setImageData(picture(8, 6));
    const std::optional<CaptureInput> pasted = DroppedItems::pasted(blank);
    ASSERT_TRUE(pasted && pasted->image);
    EXPECT_EQ(pasted->image->size, QSize(8, 6));
    QMimeData unreadable;
    // The picture beside the missing file is readable, so an empty result shows that the paste
    // doesn't fall back to it.
    unreadable.setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/kestrin/missing.txt"))});
    unreadable.setImageData(picture(8, 6));
    EXPECT_FALSE(DroppedItems::pasted(unreadable));

    // Bytes that are no picture give nothing.
    QMimeData broken;
    // The format's name promises a picture, but the bytes can't be decoded, so neither route may
    // return an empty picture shape.
    broken.setData(QStringLiteral("image/png"), QByteArray("not a picture"));
    EXPECT_FALSE(CaptureInput::fromProviders(DroppedItems::providers(broken)));
    EXPECT_FALSE(DroppedItems::pasted(broken));
}

TEST_F(DroppedItemsTest, AQmlDropsFormatsBecomeMimeData)
{
    // What a DragEvent gives: each format's bytes (ArrayBuffer -> QByteArray).
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("note.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Dropped text file");
    f.close();
    // A QVariantMap is ordered by key, so image/png comes before text/uri-list here; the file must
    // still be the first provider below. Lines of a text/uri-list end in CR LF.
    const QVariantMap formats{
        {QStringLiteral("text/uri-list"), QUrl::fromLocalFile(path).toEncoded() + "\r\n"},
        {QStringLiteral("image/png"), png(picture(4, 3))},
        {QStringLiteral("application/x-junk"), QVariant(42)},
    };
    const std::unique_ptr<QMimeData> data = DroppedItems::mimeData(formats);
    // This entry held a number instead of bytes, and it is left out without spoiling the other
    // two.
    EXPECT_FALSE(data->hasFormat(QStringLiteral("application/x-junk")));
    const QList<CaptureProvider> items = DroppedItems::providers(*data);
    // Stops the test on a wrong count, because the next lines index both items.
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].fileUrl);
    EXPECT_TRUE(items[1].image);
    const std::optional<CaptureInput> dropped = CaptureInput::fromProviders(items);
    ASSERT_TRUE(dropped);
    // With a file and a picture side by side, the file's text and name are taken.
    EXPECT_EQ(dropped->text, "Dropped text file");
    EXPECT_EQ(dropped->fileName, "note.txt");

    // Only the picture: the picture shape.
    const std::unique_ptr<QMimeData> only = DroppedItems::mimeData({{QStringLiteral("image/png"), png(picture(4, 3))}});
    const std::optional<CaptureInput> shape = CaptureInput::fromProviders(DroppedItems::providers(*only));
    ASSERT_TRUE(shape && shape->image);
    EXPECT_EQ(shape->image->size, QSize(4, 3));
}

} // namespace
