// Titles from properties, headings, journal days and file names.
#include "VaultTitle.h"

#include "VaultMarkdown.h"

#include "text/Dates.h"

#include <QDateTime>
#include <QFileInfo>

namespace kestrin::folder {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "%3F" and its kind, where the bytes they stand for are UTF-8; any other "%"
// is the character itself.
QString percentDecoded(const QString& s)
{
    if (!s.contains(QLatin1Char('%')))
        return s;
    QString out;
    for (qsizetype i = 0; i < s.size();) {
        QByteArray bytes;
        qsizetype j = i;
        while (j + 2 < s.size() && s[j] == QLatin1Char('%') && hexValue(s[j + 1]) >= 0 && hexValue(s[j + 2]) >= 0) {
            bytes += char(hexValue(s[j + 1]) * 16 + hexValue(s[j + 2]));
            j += 3;
        }
        if (bytes.isEmpty()) {
            out += s[i++];
            continue;
        }
        const QString decoded = QString::fromUtf8(bytes);
        const bool readable = !decoded.contains(QChar(0xFFFD)) && !decoded.contains(QChar(0));
        out += readable ? decoded : s.mid(i, j - i);
        i = j;
    }
    return out;
}

} // namespace

bool isLogseqGraph(const QString& root) { return QFileInfo(root + QStringLiteral("/logseq/config.edn")).isFile(); }

QString logseqPageName(const QString& baseName)
{
    QString name = baseName;
    name.replace(QLatin1String("___"), QLatin1String("/"));
    return percentDecoded(name);
}

std::optional<QDate> journalDate(const QString& rel)
{
    if (!rel.startsWith(QLatin1String("journals/")))
        return std::nullopt;
    const QString base = QFileInfo(rel).completeBaseName();
    if (rel.count(QLatin1Char('/')) != 1 || base.size() != 10)
        return std::nullopt;
    const QDate d = QDate::fromString(base, QStringLiteral("yyyy_MM_dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QString vaultTitle(const QString& rel, const VaultRendering& rendering, bool logseq)
{
    if (!rendering.titleProperty.isEmpty())
        return rendering.titleProperty;
    if (logseq) {
        if (const std::optional<QDate> day = journalDate(rel))
            return text::formatDate(QDateTime(*day, QTime(12, 0)), text::DateStyle::Long);
    }
    // A page of a graph is named by its file: a heading inside it ("# Usage"
    // after its properties) is one of its blocks. Only one that opens the
    // page is its name, as pages made here before title:: were written.
    if (!rendering.heading.isEmpty() && (!logseq || rendering.headingOpensNote))
        return rendering.heading;
    const QString base = QFileInfo(rel).completeBaseName();
    return logseq ? logseqPageName(base) : base;
}

} // namespace kestrin::folder
