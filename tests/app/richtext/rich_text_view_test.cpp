// An answer's text as a person sees it, drawn off screen in both looks: the
// text documents behind the blocks (emphasis without stray asterisks, web
// links underlined, citations raised and not underlined, every link in the
// theme's link colour and readable on the background), and an underline that
// sits under its link even when a citation shares the line.
#include "app/richtext/RichTextFormat.h"
#include "app/support/ViewProbe.h"
#include "app/theme/RGBA.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Holds copies of a run's text and format, so the list can be used without the document's
// iterators.
struct Fragment {
    QString text;
    QTextCharFormat format;
};

// The runs of the document behind a rich-text item.
QList<Fragment> fragmentsOf(QQuickItem* item)
{
    // A run is a stretch of text in one format: "it first, then gone" comes apart as "it", "
    // first, then " and "gone". A missing item, or one without a text document, gives an empty
    // list.
    QList<Fragment> out;
    auto* handle = item ? item->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    if (!handle)
        return out;
    const QTextDocument* doc = handle->textDocument();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                out.append({it.fragment().text(), it.fragment().charFormat()});
    return out;
}

// Joins the runs with nothing between them, so a break between two blocks leaves no trace in the
// result.
QString plainOf(const QList<Fragment>& fragments)
{
    QString out;
    for (const Fragment& f : fragments)
        out += f.text;
    return out;
}

// Returns the first run that holds the whole text. Words that cross a change of format aren't
// found: "Godly and" is split between a bold run and a plain one, so it gives null. The pointer
// leads into the list passed in, so that list must outlive it.
const Fragment* find(const QList<Fragment>& fragments, const QString& text)
{
    for (const Fragment& f : fragments)
        if (f.text.contains(text))
            return &f;
    return nullptr;
}

double contrast(const QColor& a, const QColor& b)
{
    return Theme::contrastRatio(RGBA{a.redF(), a.greenF(), a.blueF()}, RGBA{b.redF(), b.greenF(), b.blueF()});
}

// Runs each test once for each look; the parameter is true for dark.
class RichTextView : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The look is forced first and announced second, so whatever listens to the signal reads
        // the new value. Both come before the test builds its view.
        Theme::setForcedDark(GetParam());
        QmlTheme::shared().appearanceChanged();
    }
    void TearDown() override
    {
        // Drops the forced look, which is shared by the whole process and would otherwise carry
        // over into later tests.
        Theme::setForcedDark(std::nullopt);
        QmlTheme::shared().appearanceChanged();
    }
    static QVariantMap text(const QString& t)
    {
        QVariantMap p;
        p.insert("text", t);
        return p;
    }
};

} // namespace

// A quoted line is drawn as a quote: its text without the ">", in the
// secondary colour beside a bar.
TEST_P(RichTextView, QuotesLoseTheirMarkers)
{
    // One quoted line between two plain ones, so the quote must be cut out of the middle. The
    // citation after "tent" adds its raised number, which is why the text is checked by its start
    // only.
    ViewProbe probe("RichText.qml", text("As the note says:\n> Pack the **tent** [1]\nThen go."), QSize(600, 300));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* quote = probe.item("richQuoteText");
    ASSERT_TRUE(quote);
    const QList<Fragment> fragments = fragmentsOf(quote);
    EXPECT_FALSE(plainOf(fragments).contains(">")) << plainOf(fragments).toStdString();
    EXPECT_TRUE(plainOf(fragments).startsWith("Pack the tent")) << plainOf(fragments).toStdString();
    EXPECT_GE(find(fragments, "tent")->format.fontWeight(), QFont::DemiBold);
    // The text starts further right than the quote around it, which leaves room for the bar.
    EXPECT_GT(ViewProbe::sceneRect(quote).left(), ViewProbe::sceneRect(probe.item("richQuote")).left());
    for (QQuickItem* p : probe.items("richParagraph"))
        EXPECT_FALSE(ViewProbe::text(p).contains("&gt;")) << ViewProbe::text(p).toStdString();
}

TEST_P(RichTextView, EmphasisAtTheStartOfALineShowsNoAsterisks)
{
    // Gives one bullet and two paragraphs: the line after the bullet starts a paragraph of its own
    // without a blank line, and the blank line parts the two paragraphs.
    ViewProbe probe("RichText.qml", text("- **Godly** and good\n*it* first, then ~~gone~~\n\n**Plan:** read *slowly*"),
                    QSize(600, 300));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    const QList<Fragment> bullet = fragmentsOf(probe.item("richBullet"));
    EXPECT_EQ(plainOf(bullet), "Godly and good");
    ASSERT_TRUE(find(bullet, "Godly"));
    // Checked as a least weight, so bold and semibold both pass.
    EXPECT_GE(find(bullet, "Godly")->format.fontWeight(), QFont::DemiBold);
    EXPECT_FALSE(find(bullet, "Godly")->format.fontItalic());

    const QList<QQuickItem*> paragraphs = probe.items("richParagraph");
    // Has to stop the test on failure, as both paragraphs are read by index below.
    ASSERT_EQ(paragraphs.size(), 2);
    const QList<Fragment> first = fragmentsOf(paragraphs[0]);
    EXPECT_EQ(plainOf(first), "it first, then gone");
    EXPECT_TRUE(find(first, "it")->format.fontItalic());
    EXPECT_TRUE(find(first, "gone")->format.fontStrikeOut());
    const QList<Fragment> second = fragmentsOf(paragraphs[1]);
    EXPECT_EQ(plainOf(second), "Plan: read slowly");
    EXPECT_GE(find(second, "Plan:")->format.fontWeight(), QFont::DemiBold);
    EXPECT_TRUE(find(second, "slowly")->format.fontItalic());
}

TEST_P(RichTextView, LinksAndCitationsTakeTheThemesReadableLinkColour)
{
    const bool dark = GetParam();
    ViewProbe probe("RichText.qml", text("See [the ferry site](https://ferry.example.com/times) for times [1][2]."),
                    QSize(700, 200));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    const QList<Fragment> doc = fragmentsOf(probe.item("richParagraph"));
    const QColor link = Theme::link(dark);
    // Checks the theme's colour itself against its background; the checks below then show that the
    // links are really drawn in it.
    EXPECT_GE(contrast(link, Theme::background(dark)), Theme::kLinkContrast) << link.name().toStdString();

    const Fragment* web = find(doc, "the ferry site");
    ASSERT_TRUE(web) << plainOf(doc).toStdString();
    EXPECT_TRUE(web->format.isAnchor());
    EXPECT_EQ(web->format.anchorHref(), "https://ferry.example.com/times");
    EXPECT_TRUE(web->format.fontUnderline());
    // Compared as 8-bit values, so the two colours needn't be stored in the same way.
    EXPECT_EQ(web->format.foreground().color().rgb(), link.rgb());

    const std::pair<QString, QString> citations[] = {{"1", QStringLiteral("\u00B9")}, {"2", QStringLiteral("\u00B2")}};
    for (const auto& [n, raised] : citations) {
        // Looked up by address and not by text, since the number is shown as a raised character.
        // The text must then match exactly, which keeps the comma between two citations out of the
        // link.
        const Fragment* cite = nullptr;
        for (const Fragment& f : doc)
            if (f.format.anchorHref() == "note://" + n)
                cite = &f;
        ASSERT_TRUE(cite) << n.toStdString();
        EXPECT_EQ(cite->text, raised) << "a raised number";
        EXPECT_GE(cite->format.fontWeight(), QFont::DemiBold);
        EXPECT_FALSE(cite->format.fontUnderline());
        // The raised look comes from the character itself and not from superscript formatting, so
        // the run stays on the normal line.
        EXPECT_EQ(cite->format.verticalAlignment(), QTextCharFormat::AlignNormal) << "drawn on the line";
        EXPECT_EQ(cite->format.foreground().color().rgb(), link.rgb());
    }
}

// A web link and citations on one line: the link's underline is drawn at the
// foot of its letters, not through them.
TEST_P(RichTextView, AnUnderlineSitsUnderItsLinkBesideACitation)
{
    const bool dark = GetParam();
    const QString text = QStringLiteral("Times at [the ferry site](https://ferry.example.com/times) today [1][2].");
    // The class name is needed because the local `text` hides the fixture's function.
    ViewProbe probe("RichText.qml", RichTextView::text(text), QSize(700, 120));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* paragraph = probe.item("richParagraph");
    ASSERT_TRUE(paragraph);
    const QString plain = plainOf(fragmentsOf(paragraph));
    const QString words = QStringLiteral("the ferry site");
    // The paragraph is a single block, so an index in the joined text is also a position in the
    // document. "Times at " takes nine characters, so the link runs from 9 to 23.
    const int first = int(plain.indexOf(words));
    ASSERT_GE(first, 0) << plain.toStdString();
    QRectF from, to;
    QMetaObject::invokeMethod(paragraph, "positionToRectangle", Q_RETURN_ARG(QRectF, from), Q_ARG(int, first));
    QMetaObject::invokeMethod(paragraph, "positionToRectangle", Q_RETURN_ARG(QRectF, to),
                              Q_ARG(int, first + int(words.size())));
    // If the link wrapped, its two ends would lie on different lines and the width worked out
    // below would mean nothing.
    ASSERT_NEAR(from.top(), to.top(), 0.5) << "one line";
    const QRectF line =
        paragraph->mapRectToScene(QRectF(from.left(), from.top(), to.left() - from.left(), from.height()));

    // The rows (in points from the line's top) where the link colour runs
    // nearly all the way across the link: its underline.
    const QImage image = probe.grab();
    // The image is measured in device pixels and the line in points, so each bound is multiplied
    // by this ratio and each row found is divided by it.
    const qreal dpr = image.devicePixelRatio();
    const QColor link = Theme::link(dark);
    QList<double> underline;
    // Looks four points past the foot of the line too, in case the underline is drawn just below
    // it.
    for (int y = int(line.top() * dpr); y < int((line.bottom() + 4) * dpr); ++y) {
        int hits = 0;
        int all = 0;
        // One point is left off at each end, where the underline's edge may be blurred.
        for (int x = int((line.left() + 1) * dpr); x < int((line.right() - 1) * dpr); ++x, ++all) {
            const QColor c = image.pixelColor(x, y);
            // Adds up the differences in red, green and blue. A small sum still counts as the link
            // colour, which allows for smoothing.
            if (std::abs(c.red() - link.red()) + std::abs(c.green() - link.green()) + std::abs(c.blue() - link.blue())
                < 60)
                ++hits;
        }
        // Letters have gaps between them, so a row that only crosses letters stays below nine
        // tenths; an unbroken line passes.
        if (all > 0 && hits > all * 0.9)
            underline.append(y / dpr - line.top());
    }
    // Without this check an image with no underline would pass, as the loop below would have
    // nothing to test.
    ASSERT_FALSE(underline.isEmpty()) << "no underline under the link";
    for (double y : underline)
        EXPECT_GT(y, line.height() * 0.7) << "an underline through the letters, " << y << " of " << line.height();
}

// The suffix names the look in each test's name, such as QuotesLoseTheirMarkers/Dark, so a failure
// tells which one broke.
INSTANTIATE_TEST_SUITE_P(Looks, RichTextView, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });
