/*
 * Builds a file name from a title in an order that matters: refused characters turn into spaces
 * before whitespace is collapsed and the ends trimmed, and the empty and device-name checks come
 * last, on what any cut has left.
 */
#include "notes/folder/NoteFileName.h"

#include "text/Graphemes.h"

#include <QStringList>

namespace kestrin::folder {

namespace {

bool refused(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u < 0xA0) || QStringView(u"\\/:*?\"<>|#^[]").contains(c);
}

bool trimmed(QChar c) { return c == QLatin1Char('.') || c.isSpace(); }

void trimEnds(QString& s)
{
    while (!s.isEmpty() && trimmed(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && trimmed(s.back()))
        s.chop(1);
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, alone or before an extension.
bool deviceName(const QString& s)
{
    // Only the part before the first dot counts, in any case: "nul.tar.gz" gives "NUL" and
    // matches.
    const QString stem = s.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList names = [] {
        QStringList out{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int n = 1; n <= 9; ++n)
            out << QStringLiteral("COM%1").arg(n) << QStringLiteral("LPT%1").arg(n);
        return out;
    }();
    return names.contains(stem);
}

} // namespace

QString noteFileName(const QString& title)
{
    QString s;
    s.reserve(title.size());
    for (const QChar c : title)
        s += refused(c) ? QChar(QLatin1Char(' ')) : c;
    s = s.simplified();
    trimEnds(s);
    if (s.toUtf8().size() > kFileNameBytes) {
        // The longest run of whole characters that fits.
        qsizetype fits = 0, bytes = 0;
        for (const qsizetype end : text::graphemeBoundaries(s)) {
            // Adds just this character's bytes, so the name isn't encoded again from its start at
            // each boundary.
            bytes += QStringView(s).mid(fits, end - fits).toUtf8().size();
            if (bytes > kFileNameBytes)
                break;
            fits = end;
        }
        s.truncate(fits);
        // The cut may end on a space or dot that stood inside the name before.
        trimEnds(s);
    }
    if (s.isEmpty())
        return QStringLiteral("Untitled");
    if (deviceName(s))
        s.prepend(QLatin1Char('_'));
    return s;
}

} // namespace kestrin::folder
