// The spacing scale: its rule, views whose gaps follow the text scale, and a
// scan of the views' sources that fails on a gap written as a number.
#include "app/support/QmlSources.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

TEST(SpacingScale, RuleTable)
{
    struct Case {
        double step, textScale, sizeScale, pixels;
    };
    const Case cases[] = {
        {2, 1.1, 1.0, 2},    {8, 1.1, 1.0, 8},   {24, 1.1, 1.0, 24},  // the default keeps the design sizes
        {8, 1.7, 1.0, 12},   {24, 1.7, 1.0, 37}, {16, 0.85, 1.0, 12}, // with the text scale, in whole pixels
        {12, 1.1, 1.18, 14}, {4, 1.1, 0.93, 4},  {2, 0.85, 0.93, 1},  // with the look's size, at least 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(Theme::spacePixels(c.step, c.textScale, c.sizeScale), c.pixels)
            << c.step << " " << c.textScale << " " << c.sizeScale;
}

// A control's padding comes from the scale and grows with the text scale:
// the pill's label sits one step in from its edge at every size.
TEST(SpacingScale, ViewsFollowTheTextScale)
{
    ThemeEngine& engine = ThemeEngine::shared();
    const double before = engine.textScale();
    const auto restore = qScopeGuard([&] { engine.setText(before, std::nullopt, false); });
    for (double scale : {Theme::kDefaultTextScale, 1.7}) {
        SCOPED_TRACE(scale);
        engine.setText(scale, std::nullopt, false);
        ViewProbe probe("Pill.qml", {{"title", "Groceries"}}, QSize(240, 60));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        const double step = Theme::spacePixels(8, scale, 1.0);
        EXPECT_EQ(QmlTheme::shared().spaceS(), step);
        auto* content = probe.view()->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->x(), step);
        EXPECT_EQ(probe.view()->property("leftPadding").toDouble(), step);
    }
}

// Every gap, margin, padding and inset in the views' sources is written with
// the theme's scale; a number (2 or more) on such a line fails, whether alone
// or in an expression. 0 and 1 (none, a hairline) are no gaps of the scale.
TEST(SpacingScale, NoViewWritesAGapAsANumber)
{
    static const QRegularExpression property(
        R"((?<![\w.])((?:anchors\.|Layout\.)?(?:margins|(?:left|right|top|bottom)Margin|(?:left|right|top|bottom|horizontal|vertical)?[pP]adding|(?:left|right|top|bottom)Inset|(?:row|column)?[sS]pacing))\s*:\s*([^;}]*))");
    static const QRegularExpression number(R"((?<![\w.])(\d+(?:\.\d+)?)(?![\w.]))");
    static const QRegularExpression strings(R"re("([^"\\]|\\.)*"|'([^'\\]|\\.)*')re");
    // Sizes that stand on a margin line: room kept free for another item.
    const QStringList sizes = {"ReminderList.qml: bottomMargin: 70"};
    QStringList found;
    const QList<QmlSource> sources = qmlSources();
    for (const auto& [name, lines] : sources) {
        for (int i = 0; i < lines.size(); ++i) {
            QString code = lines[i];
            code.replace(strings, "\"\"");
            code = code.section("//", 0, 0);
            auto m = property.globalMatch(code);
            while (m.hasNext()) {
                const auto p = m.next();
                bool literal = false;
                auto n = number.globalMatch(p.captured(2));
                while (n.hasNext())
                    literal = literal || n.next().captured(1).toDouble() >= 2;
                const QString where = name + ": " + p.captured(0).trimmed();
                if (literal && !sizes.contains(where))
                    found.append(QStringLiteral("%1:%2: %3").arg(name).arg(i + 1).arg(p.captured(0).trimmed()));
            }
        }
    }
    EXPECT_GT(sources.size(), 100);
    EXPECT_TRUE(found.isEmpty()) << "gaps written as numbers (use Theme.spaceXXS … spaceXL):\n"
                                 << found.join('\n').toStdString();
}
