// Sizes and places in the views: the named sizes' rule, and scans of the
// views' sources that fail on a place or a size written as a number, so that
// every screen grows with the text scale instead of cutting its text, and on
// a size written as a multiple of a space, which hides what the size is.
#include "app/support/QmlSources.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// One of the theme's named sizes (a symbol, a control, a column), as written
// in a view: grown with the type like the spaces.
const QString themeSize = QStringLiteral(R"(Theme\.[a-z]\w*(?:Size|Width|Height)\b(?!\s*\())");

// A number on a place or size line that is a length: 2 or more, neither a
// factor nor a divisor (a count of lines, a half) nor a compared value. The
// theme's own design sizes (type, corners) are read through its calls.
QStringList lengthsIn(QString expr)
{
    static const QRegularExpression themeCall(R"(Theme\.(?:font|displayFont|points|cardRadius)\([^()]*\))");
    static const QRegularExpression number(R"((?<![\w.])(\d+(?:\.\d+)?)(?![\w.]))");
    expr.replace(themeCall, QStringLiteral("T"));
    QStringList found;
    auto n = number.globalMatch(expr);
    while (n.hasNext()) {
        const auto m = n.next();
        if (m.captured(1).toDouble() < 2)
            continue;
        const QString before = expr.left(m.capturedStart()).trimmed();
        const QString after = expr.mid(m.capturedEnd()).trimmed();
        static const QString operandOf = QStringLiteral("*/%=<>[");
        if ((!before.isEmpty() && operandOf.contains(before.back()))
            || (!after.isEmpty()
                && (operandOf.contains(after.front()) || after.front() == u'!' || after.front() == u']')))
            continue;
        found.append(m.captured(1));
    }
    return found;
}

// Each place or size property on a line of QML whose value holds a length,
// as "name: value".
QStringList literalGeometry(const QString& line)
{
    static const QRegularExpression property(
        R"((?<![\w.])((?:anchors\.|Layout\.|sourceSize\.)?(?:x|y|\w*[wW]idth|\w*[hH]eight|(?:horizontal|vertical)CenterOffset))\s*:\s*([^;}]*))");
    static const QRegularExpression strings(R"re("([^"\\]|\\.)*"|'([^'\\]|\\.)*')re");
    QString code = line;
    code.replace(strings, QStringLiteral("\"\""));
    code = code.section(QStringLiteral("//"), 0, 0);
    QStringList found;
    auto m = property.globalMatch(code);
    while (m.hasNext()) {
        const auto p = m.next();
        // A line's thickness (an outline, a chart's stroke) is no size of the scale.
        if (p.captured(1) == u"border.width" || p.captured(1) == u"strokeWidth")
            continue;
        if (!lengthsIn(p.captured(2)).isEmpty())
            found.append(p.captured(0).trimmed());
    }
    return found;
}

// A space multiplied by a number (2 or more), or a sum of spaces so
// multiplied: a size written as arithmetic on the scale, which hides what it
// is. Gives each product in `code` (strings and comments already taken out)
// that is neither the gap on both sides of another size (a space doubled,
// added to or taken from a size that is no space) nor a name's definition.
QStringList multipliedSpaces(const QString& code, bool definesName)
{
    static const QString space = QStringLiteral(R"(Theme\.space(?:XXS|XS|S|M|L|XL)\b)");
    static const QString number = QStringLiteral(R"(\d+(?:\.\d+)?)");
    static const QString operand =
        QStringLiteral(R"((?:%1|\(\s*(?:%1|%2)(?:\s*[-+]\s*(?:%1|%2))*\s*\)))").arg(space, number);
    static const QRegularExpression product(
        QStringLiteral(R"((?<![\w.])(%2)\s*\*\s*(%1)|(%1)\s*\*\s*(%2)(?![\w.]))").arg(operand, number));
    static const QRegularExpression spaceName(space);
    static const QRegularExpression letter(QStringLiteral(R"([A-Za-z_])"));
    static const QString stops = QStringLiteral(",?:;{}=<>!&|");
    QStringList found;
    auto m = product.globalMatch(code);
    while (m.hasNext()) {
        const auto p = m.next();
        const double factor = (p.captured(1).isEmpty() ? p.captured(4) : p.captured(1)).toDouble();
        if (!p.captured(2).contains(u"Theme.space") && !p.captured(3).contains(u"Theme.space"))
            continue;
        if (factor < 2 || definesName)
            continue;
        // The sum the product stands in, up to what opens or closes it.
        qsizetype from = p.capturedStart();
        for (int depth = 0; from > 0; --from) {
            const QChar c = code[from - 1];
            if (c == u')' || c == u']')
                ++depth;
            else if ((c == u'(' || c == u'[') && depth-- == 0)
                break;
            else if (depth == 0 && stops.contains(c))
                break;
        }
        qsizetype to = p.capturedEnd();
        for (int depth = 0; to < code.size(); ++to) {
            const QChar c = code[to];
            if (c == u'(' || c == u'[')
                ++depth;
            else if ((c == u')' || c == u']') && depth-- == 0)
                break;
            else if (depth == 0 && stops.contains(c))
                break;
        }
        const QString before = code.mid(from, p.capturedStart() - from).trimmed();
        const QString after = code.mid(p.capturedEnd(), to - p.capturedEnd()).trimmed();
        const bool term = (before.isEmpty() || before.back() == u'+' || before.back() == u'-')
                          && (after.isEmpty() || after.front() == u'+' || after.front() == u'-');
        QString others = before + after;
        others.remove(spaceName);
        if (factor == 2 && term && others.contains(letter))
            continue;
        found.append(p.captured(0));
    }
    return found;
}

// A size written as a sum of spaces (or of a space and a pixel or two, or of
// the theme's named sizes and spaces): a dot, a mark, a symbol's box, a
// sheet's width, which hides what it is as a product does. Gives each such
// sum in `code` (strings and comments already taken out) that a size holds on
// its own: its whole value, one side of a choice, one argument of a bound. A
// sum added to or taken from the content's size (a child's implicit size, the
// parent's width) is the padding around it, a place (x, y) is no size, and an
// empty item on one line is a spacer, whose size is a gap.
QStringList summedSpaces(const QString& code, bool definesName)
{
    static const QString term =
        QStringLiteral(R"((?:Theme\.space(?:XXS|XS|S|M|L|XL)\b|%1|\d+(?:\.\d+)?))").arg(themeSize);
    static const QRegularExpression sum(QStringLiteral(R"((?<![\w.])%1(?:\s*[-+]\s*%1)+(?![\w.(]))").arg(term));
    static const QRegularExpression size(
        R"((?<![\w.])((?:Layout\.|sourceSize\.|font\.)?\w*(?:[wW]idth|[hH]eight|[sS]ize))\s*:([^;]*))");
    static const QRegularExpression spacer(R"(^\s*Item\s*\{[^{}]*\}\s*$)");
    if (definesName || spacer.match(code).hasMatch())
        return {};
    const auto before = [&code](qsizetype at) {
        while (at > 0 && code[at - 1].isSpace())
            --at;
        return at - 1; // -1: nothing before
    };
    const auto after = [&code](qsizetype at) {
        while (at < code.size() && code[at].isSpace())
            ++at;
        return at; // code.size(): nothing after
    };
    static const QString opens = QStringLiteral("(,?:");
    static const QString closes = QStringLiteral("),:?;}");
    QStringList found;
    auto p = size.globalMatch(code);
    while (p.hasNext()) {
        const auto property = p.next();
        // A line's thickness (an outline, a chart's stroke) is no size of the scale.
        if (property.captured(1) == u"border.width" || property.captured(1) == u"strokeWidth")
            continue;
        auto s = sum.globalMatch(code.left(property.capturedEnd(2)), property.capturedStart(2));
        while (s.hasNext()) {
            const auto m = s.next();
            if (!m.captured(0).contains(u"Theme.space"))
                continue;
            // Out through the brackets that hold only the sum, to what takes it.
            qsizetype from = before(m.capturedStart());
            qsizetype to = after(m.capturedEnd());
            while (from >= 0 && to < code.size() && code[from] == u'(' && code[to] == u')') {
                const qsizetype call = before(from);
                if (call >= 0 && (code[call].isLetterOrNumber() || code[call] == u'_'))
                    break;
                from = before(from);
                to = after(to + 1);
            }
            bool alone = (from < 0 || opens.contains(code[from])) && (to >= code.size() || closes.contains(code[to]));
            // One side of a choice that is itself added to a size is a margin.
            if (alone && from >= 0 && (code[from] == u'?' || code[from] == u':')) {
                qsizetype open = from;
                for (int depth = 0; open >= property.capturedStart(2); --open) {
                    if (code[open] == u')')
                        ++depth;
                    else if (code[open] == u'(' && depth-- == 0)
                        break;
                }
                const qsizetype held = open >= property.capturedStart(2) ? before(open) : -1;
                alone = held < 0 || !QStringLiteral("+-*/").contains(code[held]);
            }
            if (alone)
                found.append(m.captured(0));
        }
    }
    return found;
}

// Each product (or sum) of a space in a view's source, as "line: product"
// as `scan` finds them. A root property of type real whose value is only
// arithmetic on spaces and the theme's named sizes names the size, so its
// definition may hold one.
QStringList spacesIn(const QStringList& lines, QStringList (*scan)(const QString&, bool))
{
    static const QRegularExpression strings(R"re("([^"\\]|\\.)*"|'([^'\\]|\\.)*')re");
    static const QRegularExpression definition(
        QStringLiteral(
            R"(^\s*(?:readonly\s+)?property\s+real\s+\w+\s*:\s*((?:Theme\.space(?:XXS|XS|S|M|L|XL)\b|%1|[\d.\s+\-*/()])+)$)")
            .arg(themeSize));
    // A line that begins with an operator goes on from the line before: the
    // value is read whole, and named by the line it starts on.
    static const QRegularExpression goesOn(R"(^\s*(?:[?:+\-]|&&|\|\|))");
    const auto code = [&lines](int i) {
        QString line = lines[i];
        line.replace(strings, QStringLiteral("\"\""));
        return line.section(QStringLiteral("//"), 0, 0);
    };
    QStringList found;
    int depth = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QString value = code(i);
        const int first = i;
        while (i + 1 < lines.size() && goesOn.match(code(i + 1)).hasMatch())
            value += u' ' + code(++i).trimmed();
        const bool definesName = depth == 1 && definition.match(value).hasMatch();
        for (const QString& hit : scan(value, definesName))
            found.append(QStringLiteral("%1: %2").arg(first + 1).arg(hit));
        depth += int(value.count(u'{')) - int(value.count(u'}'));
    }
    return found;
}

QStringList multipliedSpacesIn(const QStringList& lines) { return spacesIn(lines, multipliedSpaces); }
QStringList summedSpacesIn(const QStringList& lines) { return spacesIn(lines, summedSpaces); }

} // namespace

TEST(GeometryScale, NamedSizesFollowTheSpacingRule)
{
    struct Case {
        const char* name;
        double design;
    };
    const Case cases[] = {
        {"smallIconSize", 12},   {"iconSize", 16},      {"largeIconSize", 20}, {"controlHeight", 28},
        {"iconButtonWidth", 30}, {"labelWidth", 110},   {"cardWidth", 205},    {"menuWidth", 220},
        {"panelWidth", 420},     {"popoverWidth", 320}, {"dialogWidth", 440},  {"paneWidth", 560},
        {"sheetWidth", 600},     {"readingWidth", 640},
    };
    ThemeEngine& engine = ThemeEngine::shared();
    const double before = engine.textScale();
    const auto restore = qScopeGuard([&] { engine.setText(before, std::nullopt, false); });
    for (double scale : {Theme::kDefaultTextScale, 1.7, 0.85}) {
        engine.setText(scale, std::nullopt, false);
        for (const Case& c : cases) {
            const double pixels = QmlTheme::shared().property(c.name).toDouble();
            // The default look keeps the design size; other scales grow and shrink with the type.
            EXPECT_EQ(pixels, std::round(c.design * scale / Theme::kDefaultTextScale)) << c.name << " at " << scale;
            if (scale == Theme::kDefaultTextScale) {
                EXPECT_EQ(pixels, c.design) << c.name;
            }
        }
    }
}

// The scan itself, on lines that hold a length and lines that don't.
TEST(GeometryScale, ScanFindsLengthsWrittenAsNumbers)
{
    struct Case {
        const char* line;
        bool literal;
    };
    const Case cases[] = {
        {"x: 22", true},
        {"    y: 2", true},
        {"width: parent.width - 44", true},
        {"implicitHeight: 22 + column.implicitHeight + 14", true},
        {"Layout.preferredWidth: 24", true},
        {"Layout.maximumHeight: 120", true},
        {"minimumWidth: 760", true},
        {"anchors.horizontalCenterOffset: -6", true},
        {"height: Math.max(30, scroller.height)", true},
        {"Item { width: 8; height: 8 }", true},
        {"readonly property real messageWidth: 460", true},
        {"y: root.shown ? 0 : 24", true},
        {"width: 2.5", true},
        {"x: 0", false},
        {"y: 1", false},
        {"height: 1.5", false},
        {"width: Theme.spaceXL", false},
        {"x: (parent.width - width) / 2", false},
        {"width: 2 * root.padding + label.implicitWidth", false},
        {"height: lineHeight * 6", false},
        {"x: index === 4 ? plotWidth - width : index * 6 * cellWidth", false},
        {"Layout.preferredHeight: Theme.points(16) + Theme.spaceXXS", false},
        {"width: Theme.font(13).pixelSize", false},
        {"width: parent.width // 24 would be wider", false},
        {"text: \"width: 24\"", false},
        {"border.width: 2", false},
        {"strokeWidth: 2.5", false},
        {"spacing: 24", false}, // a gap: the spacing scan's
    };
    for (const Case& c : cases)
        EXPECT_EQ(!literalGeometry(QString::fromUtf8(c.line)).isEmpty(), c.literal) << c.line;
}

// Every place and size in the views' sources comes from the theme's scale,
// its named sizes or the content (implicit sizes, layouts, anchors).
TEST(GeometryScale, NoViewWritesASizeAsANumber)
{
    // What is no size of the scale, each with its reason.
    const QStringList allowed = {
        // A window's first and smallest size on the screen: bound by the
        // screens people have, not by the type (the content scrolls).
        "MainWindow.qml: minimumWidth: 900",
        "MainWindow.qml: minimumHeight: 620",
        "MainWindow.qml: width: 1100",
        "MainWindow.qml: height: 720",
        "HelpView.qml: implicitWidth: 900",
        "HelpView.qml: implicitHeight: 680",
        "HelpWindow.qml: minimumWidth: 760",
        "HelpWindow.qml: minimumHeight: 520",
        // The ask window never taller than the screen leaves room for, nor
        // shorter than its buttons need: the screen's bound.
        "PermissionAskWindow.qml: height: Math.min(view.implicitHeight, Math.max(240, Screen.desktopAvailableHeight - "
        "80))",
    };
    QStringList found;
    const QList<QmlSource> sources = qmlSources();
    for (const auto& [name, lines] : sources) {
        for (int i = 0; i < lines.size(); ++i) {
            for (const QString& hit : literalGeometry(lines[i])) {
                if (!allowed.contains(name + ": " + hit))
                    found.append(QStringLiteral("%1:%2: %3").arg(name).arg(i + 1).arg(hit));
            }
        }
    }
    EXPECT_GT(sources.size(), 100);
    EXPECT_TRUE(found.isEmpty()) << found.size()
                                 << " places or sizes written as numbers (use the theme's spaces and named "
                                    "sizes, or the content's implicit sizes):\n"
                                 << found.join('\n').toStdString();
}

// The scan of sizes written as multiples of a space, on small views.
TEST(GeometryScale, ScanFindsSizesWrittenAsMultiplesOfASpace)
{
    struct Case {
        const char* source;
        QStringList found;
    };
    const Case cases[] = {
        {"Item {\n    width: 3 * Theme.spaceXL\n}", {"2: 3 * Theme.spaceXL"}},
        {"Item {\n    height: Theme.spaceXL * 2\n}", {"2: Theme.spaceXL * 2"}},
        {"Item {\n    y: 2 * Theme.spaceXL\n}", {"2: 2 * Theme.spaceXL"}},
        {"Item {\n    width: 2 * Theme.spaceXL - Theme.spaceXS\n}", {"2: 2 * Theme.spaceXL"}},
        {"Item {\n    width: 2 * (Theme.spaceXL + Theme.spaceL)\n}", {"2: 2 * (Theme.spaceXL + Theme.spaceL)"}},
        {"Item {\n    spacing: 4 * Theme.spaceM\n}", {"2: 4 * Theme.spaceM"}},
        // More than the gap on both sides of a size.
        {"Item {\n    width: parent.width - 3 * Theme.spaceXL\n}", {"2: 3 * Theme.spaceXL"}},
        // One side of a choice or a bound, or a line that goes on.
        {"Item {\n    implicitHeight: step === 0 ? 16 * Theme.spaceXL + Theme.spaceL : other\n}",
         {"2: 16 * Theme.spaceXL"}},
        {"Item {\n    implicitWidth: Math.max(3 * Theme.spaceXL, implicitContentWidth + leftPadding)\n}",
         {"2: 3 * Theme.spaceXL"}},
        {"Item {\n    height: compact ? small\n                    : 9 * Theme.spaceXL + Theme.spaceXS\n}",
         {"2: 9 * Theme.spaceXL"}},
        // A name's definition at the view's root holds it; anywhere else it
        // does not, nor where the value is more than arithmetic on spaces.
        {"Item {\n    readonly property real discSize: 5 * Theme.spaceXL + Theme.spaceS\n}", {}},
        {"Item {\n    property real cardHeight: 8 * Theme.spaceXL + Theme.spaceS\n}", {}},
        {"Item {\n    Item {\n        readonly property real discSize: 5 * Theme.spaceXL\n    }\n}",
         {"3: 5 * Theme.spaceXL"}},
        {"Item {\n    readonly property real wide: Math.max(3 * Theme.spaceXL, label.implicitWidth)\n}",
         {"2: 3 * Theme.spaceXL"}},
        {"Item {\n    readonly property int rows: 3 * Theme.spaceXL\n}", {"2: 3 * Theme.spaceXL"}},
        {"Item {\n    property var look: ({})\n    readonly property real a: 3 * Theme.spaceXL\n}", {}},
        {"Item {\n    Item { }\n    readonly property real a: 3 * Theme.spaceXL\n}", {}},
        // The gap on both sides of another size.
        {"Item {\n    width: parent.width - 2 * Theme.spaceM\n}", {}},
        {"Item {\n    implicitHeight: column.implicitHeight + 2 * Theme.spaceM\n}", {}},
        {"Item {\n    implicitHeight: Math.max(key.implicitHeight, value.implicitHeight) + 2 * (Theme.spaceS - 1)\n}",
         {}},
        {"Item {\n    width: Math.max(0, flick.width - 2 * (Theme.spaceXL + Theme.spaceL))\n}", {}},
        {"Item {\n    width: 2 * Theme.spaceL + label.implicitWidth\n}", {}},
        // Not a multiple of a space.
        {"Item {\n    width: Theme.spaceXL / 2\n}", {}},
        {"Item {\n    x: count * Theme.spaceXL\n}", {}},
        {"Item {\n    text: \"3 * Theme.spaceXL\"\n}", {}},
        {"Item {\n    width: parent.width // was 3 * Theme.spaceXL\n}", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(multipliedSpacesIn(QString::fromUtf8(c.source).split(u'\n')), c.found) << c.source;
}

// A size made of spaces has a name: on the theme, or at its view's root.
TEST(GeometryScale, NoViewWritesASizeAsMultiplesOfASpace)
{
    QStringList found;
    const QList<QmlSource> sources = qmlSources();
    for (const auto& [name, lines] : sources) {
        for (const QString& hit : multipliedSpacesIn(lines))
            found.append(name + ":" + hit);
    }
    EXPECT_GT(sources.size(), 100);
    EXPECT_TRUE(found.isEmpty()) << found.size()
                                 << " sizes written as multiples of a space (name each on the theme, or as a "
                                    "real property at its view's root):\n"
                                 << found.join('\n').toStdString();
}

// The scan of sizes written as sums of spaces, on small views.
TEST(GeometryScale, ScanFindsSizesWrittenAsSumsOfSpaces)
{
    struct Case {
        const char* source;
        QStringList found;
    };
    const Case cases[] = {
        // A size that is only a sum of spaces, or of a space and a pixel.
        {"Item {\n    Rectangle {\n        width: Theme.spaceXS + Theme.spaceXXS\n    }\n}",
         {"3: Theme.spaceXS + Theme.spaceXXS"}},
        {"Item {\n    Item {\n        height: Theme.spaceXL - Theme.spaceXXS\n    }\n}",
         {"3: Theme.spaceXL - Theme.spaceXXS"}},
        {"Item {\n    Rectangle { implicitWidth: Theme.spaceM + Theme.spaceXXS; color: \"red\" }\n}",
         {"2: Theme.spaceM + Theme.spaceXXS"}},
        {"Item {\n    Layout.preferredWidth: Theme.spaceS + Theme.spaceXXS\n}", {"2: Theme.spaceS + Theme.spaceXXS"}},
        {"Item {\n    width: Theme.spaceL + Theme.spaceXXS + 1\n}", {"2: Theme.spaceL + Theme.spaceXXS + 1"}},
        {"Item {\n    height: Theme.spaceS - 1\n}", {"2: Theme.spaceS - 1"}},
        {"Item {\n    sourceSize: Qt.size(Theme.spaceL + 1, Theme.spaceL + 1)\n}",
         {"2: Theme.spaceL + 1", "2: Theme.spaceL + 1"}},
        {"Item {\n    width: (Theme.spaceM + Theme.spaceXXS)\n}", {"2: Theme.spaceM + Theme.spaceXXS"}},
        // One side of a choice, one argument of a bound.
        {"Item {\n    height: open ? Theme.spaceS + Theme.spaceXXS : 0\n}", {"2: Theme.spaceS + Theme.spaceXXS"}},
        {"Item {\n    implicitHeight: empty ? label.y + label.height\n                          : count > 0 ? "
         "Theme.spaceXS + "
         "Theme.spaceXXS : 0\n    width: 10\n}",
         {"2: Theme.spaceXS + Theme.spaceXXS"}},
        {"Item {\n    implicitHeight: label.implicitHeight\n        + Theme.spaceXS + Theme.spaceXXS\n}", {}},
        {"Item {\n    height: Math.max(label.implicitHeight, Theme.spaceL + Theme.spaceXS) + Theme.spaceS\n}",
         {"2: Theme.spaceL + Theme.spaceXS"}},
        {"Item {\n    Text {\n        lineHeight: size > 0 ? size * 1.2 : Theme.spaceL + Theme.spaceXXS\n    }\n}",
         {"3: Theme.spaceL + Theme.spaceXXS"}},
        // A named size of the theme with spaces added or taken away, wherever
        // a size holds it on its own.
        {"Item {\n    width: Theme.dialogWidth + Theme.spaceL + Theme.spaceXS\n}",
         {"2: Theme.dialogWidth + Theme.spaceL + Theme.spaceXS"}},
        {"Item {\n    implicitHeight: Theme.controlHeight + Theme.spaceXXS\n}",
         {"2: Theme.controlHeight + Theme.spaceXXS"}},
        {"Item {\n    Label { Layout.maximumWidth: note ? -1 : Theme.popoverWidth - Theme.spaceL - Theme.spaceXS }\n}",
         {"2: Theme.popoverWidth - Theme.spaceL - Theme.spaceXS"}},
        {"Item {\n    width: Math.min(parent.width, Theme.readingWidth + Theme.dialogWidth - Theme.spaceXL - "
         "Theme.spaceL)\n}",
         {"2: Theme.readingWidth + Theme.dialogWidth - Theme.spaceXL - Theme.spaceL"}},
        {"Window {\n    minimumHeight: Math.min(view.implicitHeight, Theme.popoverWidth + Theme.spaceXL + "
         "Theme.spaceL)\n}",
         {"2: Theme.popoverWidth + Theme.spaceXL + Theme.spaceL"}},
        {"Window {\n    readonly property size fixedSize: Qt.size(Theme.popoverWidth, Theme.popoverWidth - "
         "Theme.spaceL)\n}",
         {"2: Theme.popoverWidth - Theme.spaceL"}},
        {"Item {\n    width: Theme.spaceXL + Theme.iconSize\n}", {"2: Theme.spaceXL + Theme.iconSize"}},
        // A name's definition at the view's root holds it; anywhere else it does not.
        {"Item {\n    readonly property real dotSize: Theme.spaceXS + Theme.spaceXXS\n}", {}},
        {"Item {\n    Item {\n        readonly property real dotSize: Theme.spaceXS + Theme.spaceXXS\n    }\n}",
         {"3: Theme.spaceXS + Theme.spaceXXS"}},
        {"Item {\n    property real messageWidth: Theme.dialogWidth + Theme.spaceL + Theme.spaceXS\n}", {}},
        {"Item {\n    Item {\n        property real messageWidth: Theme.dialogWidth + Theme.spaceL\n    }\n}",
         {"3: Theme.dialogWidth + Theme.spaceL"}},
        {"Item {\n    readonly property real messageWidth: Math.max(label.implicitWidth, Theme.dialogWidth + "
         "Theme.spaceL)\n}",
         {"2: Theme.dialogWidth + Theme.spaceL"}},
        // The margin around another size, and places.
        {"Item {\n    implicitHeight: row.implicitHeight + Theme.spaceL + Theme.spaceXS\n}", {}},
        {"Item {\n    width: parent.width - (Theme.spaceXL + Theme.spaceL)\n}", {}},
        {"Item {\n    width: parent.width - Theme.spaceL - Theme.spaceXS\n}", {}},
        {"Item {\n    height: Theme.points(15) + Theme.spaceXXS\n}", {}},
        // The content and its padding, with or without a named size in it.
        {"Item {\n    implicitHeight: Math.max(Theme.iconButtonWidth, scroller.height) + Theme.spaceS + "
         "Theme.spaceM\n}",
         {}},
        {"Item {\n    height: Math.min(Theme.paneWidth, parent.height - Theme.spaceXL - Theme.spaceL)\n}", {}},
        {"Item {\n    width: parent.width - Theme.iconSize - Theme.spaceS\n}", {}},
        {"Item {\n    width: label.implicitWidth + Theme.iconSize + Theme.spaceM\n}", {}},
        {"Item {\n    width: Theme.iconSize + Theme.spaceM + label.implicitWidth\n}", {}},
        {"Item {\n    implicitWidth: busy ? Theme.iconButtonWidth : row.implicitWidth + Theme.spaceL\n}", {}},
        {"Item {\n    x: Theme.iconSize + Theme.spaceM\n}", {}},
        {"Item {\n    width: Theme.font(13).pixelSize + Theme.spaceXS\n}", {}},
        {"Item {\n    height: header.height + (count > 0 ? Theme.spaceXS + Theme.spaceXXS : 0)\n}", {}},
        {"Item {\n    width: parent.width - (badge > 0 ? Theme.spaceXL + Theme.spaceXS : 0)\n}", {}},
        {"Item {\n    width: Theme.points(11) - (Theme.spaceXS + Theme.spaceXXS)\n}", {}},
        {"Item {\n    x: Theme.spaceL + Theme.spaceXXS\n    y: Theme.spaceS + Theme.spaceXXS\n}", {}},
        {"Item {\n    anchors.leftMargin: Theme.spaceL + Theme.spaceXXS\n}", {}},
        {"Item {\n    spacing: Theme.spaceXL + Theme.spaceL\n}", {}},
        {"Item {\n    border.width: Theme.spaceXXS + 1\n}", {}},
        // A spacer's size is a gap.
        {"Column {\n    Item { width: 1; height: Theme.spaceXS + Theme.spaceXXS }\n}", {}},
        {"Row {\n    Item { visible: busy; implicitWidth: Theme.spaceXS + Theme.spaceXXS }\n}", {}},
        // Not a sum of spaces.
        {"Item {\n    width: Theme.spaceXL\n}", {}},
        {"Item {\n    width: Theme.iconSize + 2\n}", {}}, // a number: the numbers' scan
        {"Item {\n    Layout.preferredWidth: Theme.popoverWidth / 2\n}", {}},
        {"Item {\n    text: \"Theme.spaceS + Theme.spaceXXS\"\n    width: Theme.spaceS // was Theme.spaceS + 1\n}", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summedSpacesIn(QString::fromUtf8(c.source).split(u'\n')), c.found) << c.source;
}

// A dot, a mark, a symbol's box or a sheet's width made of spaces (and of the
// theme's named sizes) has a name too.
TEST(GeometryScale, NoViewWritesASizeAsASumOfSpaces)
{
    QStringList found;
    const QList<QmlSource> sources = qmlSources();
    for (const auto& [name, lines] : sources) {
        for (const QString& hit : summedSpacesIn(lines))
            found.append(name + ":" + hit);
    }
    EXPECT_GT(sources.size(), 100);
    EXPECT_TRUE(found.isEmpty()) << found.size()
                                 << " sizes written as sums of spaces or of a named size and spaces (name each "
                                    "on the theme, or as a real property at its view's root):\n"
                                 << found.join('\n').toStdString();
}
