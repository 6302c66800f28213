// The texts people read on Linux name Linux things: no Mac, no System
// Settings, Finder or Automation pane, no osascript, no Apple app as the home
// of the notes, no Mac key glyphs. Every string literal of the application's
// views and models, the tool and the agent texts is read from the sources and
// checked (the help pages too); comments and the names of the specified
// internals are not texts.
#include "BuildPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Literal {
    QString file;
    int line;
    QString text;
};

// The string literals of C++ or QML source: "…" with escapes, C++ raw strings
// R"x(…)x", and in QML (JavaScript) '…' too; comments are skipped.
QList<Literal> literalsOf(const QString& file, const QString& source, bool singleQuotesAreStrings)
{
    QList<Literal> out;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
            --i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(source[i] == u'*' && source[i + 1] == u'/')) {
                if (source[i] == u'\n')
                    ++line;
                ++i;
            }
            ++i;
        } else if (c == u'R' && i + 1 < n && source[i + 1] == u'"' && !singleQuotesAreStrings
                   && (i == 0 || !(source[i - 1].isLetterOrNumber() || source[i - 1] == u'_'))) {
            const qsizetype open = source.indexOf(u'(', i + 2);
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open);
            const QString text = source.mid(open + 1, end - open - 1);
            out.append({file, line, text});
            line += int(text.count(u'\n'));
            i = end + close.size() - 1;
        } else if (c == u'"' || (c == u'\'' && singleQuotesAreStrings)) {
            QString text;
            qsizetype j = i + 1;
            for (; j < n && source[j] != c; ++j) {
                if (source[j] == u'\\' && j + 1 < n)
                    ++j;
                text += source[j];
            }
            out.append({file, line, text});
            i = j;
        } else if (c == u'\'') {
            // A C++ character literal, or a digit separator.
            if (i + 2 < n && source[i + 1] == u'\\')
                i = source.indexOf(u'\'', i + 3);
            else if (i + 2 < n && source[i + 2] == u'\'')
                i += 2;
        }
    }
    return out;
}

QList<Literal> literalsUnder(const QStringList& folders)
{
    QList<Literal> out;
    for (const QString& folder : folders) {
        QDirIterator it(QStringLiteral(KESTRIN_SOURCE_DIR "/src/") + folder,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            out += literalsOf(path.mid(qsizetype(sizeof(KESTRIN_SOURCE_DIR))), QString::fromUtf8(f.readAll()),
                              path.endsWith(QLatin1String(".qml")));
        }
    }
    return out;
}

} // namespace

TEST(LinuxWords, TheLiteralReaderFindsTextsAndSkipsComments)
{
    const QString source = QStringLiteral("// \"Mac\" in a comment\n"
                                          "auto a = QStringLiteral(\"one \\\"two\\\"\"); /* \"not\" */ char q = '\"';\n"
                                          "auto b = R\"X(raw \"text\")X\"; int m = 1'000;\n");
    QStringList texts;
    for (const Literal& l : literalsOf("x.cpp", source, false))
        texts.append(l.text);
    EXPECT_EQ(texts, (QStringList{"one \"two\"", "raw \"text\""}));
    QStringList qml;
    for (const Literal& l : literalsOf("x.qml", "text: 'a' + \"b\" // \"c\"\n", true))
        qml.append(l.text);
    EXPECT_EQ(qml, (QStringList{"a", "b"}));
}

TEST(LinuxWords, NoMacWordsInTheTextsOfTheApplicationTheToolOrTheAgentTexts)
{
    // What the Mac's words become here: ARCHITECTURE.md, "Words on Linux".
    static const QRegularExpression forbidden(QStringLiteral(
        R"(\bMacs?\b|System Settings|System Preferences|\bFinder\b|\bAutomation\b|Privacy & Security|osascript|)"
        R"(Apple Notes|Apple Reminders|[⌃⌥⌘⇧])"));
    // The prompts too: a model repeats their words to the person.
    const QList<Literal> literals =
        literalsUnder({QStringLiteral("app"), QStringLiteral("cli"), QStringLiteral("privacy"), QStringLiteral("help"),
                       QStringLiteral("models"), QStringLiteral("ask"), QStringLiteral("home"),
                       QStringLiteral("insights"), QStringLiteral("capture")});
    ASSERT_GT(literals.size(), 500); // the sources were found and read
    QStringList found;
    for (const Literal& l : literals) {
        const QRegularExpressionMatch m = forbidden.match(l.text);
        if (m.hasMatch())
            found.append(QStringLiteral("%1:%2: \"%3\" in \"%4\"").arg(l.file).arg(l.line).arg(m.captured(), l.text));
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}
