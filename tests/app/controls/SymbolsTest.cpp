// Every symbol a view asks for has a drawing: the names written in the QML and
// C++ sources, and the list of symbols the screens are designed to show. An
// unknown name is drawn empty and said in a warning.
#include "BuildPaths.h"

#include "app/controls/SymbolImageProvider.h"

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <map>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

const QString kSource = QStringLiteral(KESTRIN_SOURCE_DIR);

bool looksLikeSymbol(const QString& s)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    return shape.match(s).hasMatch();
}

QStringList quoted(const QString& text)
{
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\\\n]*)\""));
    QStringList out;
    for (auto it = literal.globalMatch(text); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

// The text from `open` (an opening brace) to its matching close.
QString block(const QString& text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{'))
            ++depth;
        else if (text[i] == QLatin1Char('}') && --depth == 0)
            return text.mid(open, i - open + 1);
    }
    return text.mid(open);
}

// Symbol names a QML file asks for: the `name` of every Symbol item, every
// `symbol:` (or `...Symbol:`) property and every image://symbol/ address.
QStringList namesInQml(const QString& text)
{
    QStringList out;
    static const QRegularExpression item(QStringLiteral("\\bSymbol\\s*\\{"));
    static const QRegularExpression nameBinding(QStringLiteral("\\bname\\s*:([^;\\n]*)"));
    for (auto it = item.globalMatch(text); it.hasNext();) {
        const QString body = block(text, it.next().capturedEnd() - 1);
        for (auto n = nameBinding.globalMatch(body); n.hasNext();)
            out += quoted(n.next().captured(1));
    }
    static const QRegularExpression symbolBinding(QStringLiteral("\\b(?:symbol|\\w+Symbol)\\s*:([^;\\n]*)"));
    for (auto it = symbolBinding.globalMatch(text); it.hasNext();)
        out += quoted(it.next().captured(1));
    return out;
}

// Symbol names a C++ file gives out: the texts returned by functions named
// after symbols (permissionSymbol, SyncStatus::symbol, homeSymbol) and the
// values of "symbol" entries in maps.
QStringList namesInCpp(const QString& text)
{
    QStringList out;
    static const QRegularExpression function(
        QStringLiteral("\\b\\w*[sS]ymbol\\w*\\s*\\([^()]*\\)\\s*(?:const\\s*)?(?:override\\s*)?\\{"));
    for (auto it = function.globalMatch(text); it.hasNext();)
        out += quoted(block(text, it.next().capturedEnd() - 1));
    static const QRegularExpression entry(QStringLiteral("\"symbol\"\\)?\\s*,\\s*(?:QStringLiteral\\()?\"([^\"]*)\""));
    for (auto it = entry.globalMatch(text); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

// Every symbol name in use under src/, with a file that uses it.
std::map<QString, QString> namesInUse()
{
    std::map<QString, QString> names;
    static const QRegularExpression address(QStringLiteral("image://symbol/([a-z0-9.]+)"));
    QDirIterator files(kSource + QStringLiteral("/src"), {"*.qml", "*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/controls/SymbolImageProvider.")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        QStringList found = path.endsWith(QLatin1String(".qml")) ? namesInQml(text) : namesInCpp(text);
        for (auto it = address.globalMatch(text); it.hasNext();)
            found.append(it.next().captured(1));
        for (const QString& n : found)
            if (looksLikeSymbol(n))
                names.emplace(n, path.mid(kSource.size() + 1));
    }
    return names;
}

bool hasDrawing(const QString& name)
{
    return QFile::exists(kSource + QStringLiteral("/src/app/controls/symbols/") + name + QStringLiteral(".svg"))
           && !SymbolImageProvider::svg(name, Qt::black).isEmpty();
}

} // namespace

TEST(Symbols, EveryNameInUseHasADrawing)
{
    const auto names = namesInUse();
    // The scan itself finds names of every kind of use.
    for (const char* known : {"magnifyingglass", "checkmark.circle.fill", "house.fill", "note.text",
                              "arrow.triangle.2.circlepath", "bubble.left.and.text.bubble.right"})
        EXPECT_TRUE(names.count(QString::fromLatin1(known))) << known;
    for (const auto& [name, file] : names)
        EXPECT_TRUE(hasDrawing(name)) << "\"" << name.toStdString() << "\" used in " << file.toStdString();
}

TEST(Symbols, EveryDesignedSymbolHasADrawing)
{
    QFile list(QStringLiteral(KESTRIN_TEST_DATA_DIR "/app/symbols.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&list);
    int count = 0;
    while (!in.atEnd()) {
        const QString name = in.readLine().trimmed();
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
            continue;
        ++count;
        EXPECT_TRUE(looksLikeSymbol(name)) << name.toStdString();
        EXPECT_TRUE(hasDrawing(name)) << name.toStdString();
    }
    EXPECT_GT(count, 60);
}

TEST(Symbols, DrawingsAreOwnSquareLineArt)
{
    // One frame for all: a 24-unit square, coloured through currentColor.
    QDirIterator files(kSource + QStringLiteral("/src/app/controls/symbols"), {"*.svg"}, QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String("/app.icon.svg")))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("viewBox=\"0 0 24 24\"")) << path.toStdString();
        EXPECT_TRUE(text.contains("currentColor")) << path.toStdString();
    }
}

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}

} // namespace

TEST(Symbols, AnUnknownNameDrawsNothingAndWarnsOnce)
{
    SymbolImageProvider provider;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QSize size;
    const QImage unknown = provider.requestImage(QStringLiteral("no.such.symbol?color=%23ff0000"), &size, {});
    provider.requestImage(QStringLiteral("no.such.symbol"), &size, {});
    const QImage known = provider.requestImage(QStringLiteral("bell?color=%23ff0000"), &size, QSize(32, 32));
    qInstallMessageHandler(previous);

    ASSERT_EQ(warnings.size(), 1) << warnings.join(" | ").toStdString();
    EXPECT_TRUE(warnings[0].contains("no.such.symbol"));
    EXPECT_EQ(unknown.size(), QSize(24, 24));
    bool blank = true;
    for (int y = 0; y < unknown.height(); ++y)
        for (int x = 0; x < unknown.width(); ++x)
            blank = blank && qAlpha(unknown.pixel(x, y)) == 0;
    EXPECT_TRUE(blank);

    // A known one is drawn, in the colour asked for.
    ASSERT_EQ(known.size(), QSize(32, 32));
    int opaque = 0, otherColour = 0;
    for (int y = 0; y < known.height(); ++y)
        for (int x = 0; x < known.width(); ++x) {
            const QColor c = QColor::fromRgba(known.pixel(x, y));
            if (c.alpha() < 255)
                continue;
            ++opaque;
            if (c.red() < 250 || c.green() > 5 || c.blue() > 5)
                ++otherColour;
        }
    EXPECT_GT(opaque, 20);
    EXPECT_EQ(otherColour, 0);
}
