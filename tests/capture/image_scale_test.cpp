// Picture sizes: JPEGs made smaller and never larger, at quality 72; window
// snapshots at up to two pixels per point and 3600 on the longer side.
#include "capture/ImageScale.h"
#include "platform/imaging/QtImageCodec.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace kestrin;

// Checks the size arithmetic with tables of inputs and expected outputs, then the encoder that
// relies on it with real images. The size checks need no picture data. The encoder checks read the
// size back from the encoded bytes, so a mistake in scaling or in encoding shows up there.
TEST(ImageScale, JpegSizes)
{
    struct Case {
        QSize in;
        double side;
        QSize out;
    };
    // The shorter side follows the longer one's factor: 1999 * 1600 / 3000 is 1066.1, which gives
    // 1066. A picture already within the limit keeps its size, and an empty one comes back
    // unchanged.
    for (const Case& c :
         {Case{{3000, 1999}, 1600, {1600, 1066}}, Case{{800, 600}, 1600, {800, 600}},
          Case{{1600, 900}, 1600, {1600, 900}}, Case{{900, 3000}, 900, {270, 900}}, Case{{0, 10}, 1600, {0, 10}}})
        EXPECT_EQ(ImageScale::jpegSize(c.in, c.side), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(ImageScale, SnapshotSizes)
{
    struct Case {
        QSizeF points;
        std::optional<QSize> pixels;
    };
    // 2560x1440 points double to 5120x2880, and 3600/5120 then brings the height to 2025. The pair
    // 201x151 is accepted while a width of 200 or a height of 150 gives no size, which pins the
    // lower limits.
    for (const Case& c :
         {Case{{1000, 800}, QSize(2000, 1600)}, Case{{2560, 1440}, QSize(3600, 2025)},
          Case{{201, 151}, QSize(402, 302)}, Case{{200, 800}, std::nullopt}, Case{{800, 150}, std::nullopt}})
        EXPECT_EQ(ImageScale::snapshotSize(c.points), c.pixels) << c.points.width() << "x" << c.points.height();
    // Measured in pixels: the window's own size, only ever made smaller.
    struct PixelCase {
        QSize pixels;
        std::optional<QSize> out;
    };
    for (const PixelCase& c : {PixelCase{{800, 600}, QSize(800, 600)}, PixelCase{{201, 151}, QSize(201, 151)},
                               PixelCase{{7200, 1800}, QSize(3600, 900)}, PixelCase{{200, 800}, std::nullopt}})
        EXPECT_EQ(ImageScale::pixelSnapshotSize(c.pixels), c.out) << c.pixels.width() << "x" << c.pixels.height();
}

TEST(ImageScale, JpegDataIsAJpegOfTheScaledSize)
{
    QImage big(3000, 1999, QImage::Format_ARGB32);
    big.fill(QColor(200, 30, 30, 128));
    const std::optional<QByteArray> jpeg = QtImageCodec::jpegData(big, 1600);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8\xFF"));
    QBuffer buffer;
    buffer.setData(*jpeg);
    QImageReader reader(&buffer, "jpeg");
    // size() asks the JPEG reader for the stored dimensions without decoding the pixels.
    EXPECT_EQ(reader.size(), QSize(1600, 1066));

    // Through the encoded form, as captures hand pictures on; never enlarged.
    QImage small(800, 600, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const std::optional<CapturedImage> captured = QtImageCodec::captured(small);
    ASSERT_TRUE(captured.has_value());
    QtImageCodec codec;
    EXPECT_EQ(codec.decodedSize(captured->data), QSize(800, 600));
    const std::optional<QByteArray> same = codec.jpegData(captured->data, 1600);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(codec.decodedSize(*same), QSize(800, 600));

    EXPECT_FALSE(QtImageCodec::jpegData(QImage(), 1600).has_value());
    EXPECT_FALSE(codec.jpegData(QByteArray("not a picture"), 1600).has_value());
    // Qt makes a null image when a side is zero, so this must be refused like QImage() above.
    EXPECT_FALSE(QtImageCodec::jpegData(QImage(10, 0, QImage::Format_RGB32), 1600).has_value());
}
