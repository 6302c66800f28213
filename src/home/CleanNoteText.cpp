// Preview cleaning of note text.
#include "home/CleanNoteText.h"

#include "text/Regex.h"

#include <QStringList>

namespace kestrin {

QString cleanNoteText(const QString& text)
{
    using text::Regex;
    // From the scheme (or a leading "www.") up to the next white space.
    static const Regex address(QStringLiteral(R"(\b[A-Za-z][A-Za-z0-9+.\-]*://\S*|\bwww\.\S+)"));
    // At the start of the text or after white space (line starts included).
    static const Regex box(QStringLiteral(R"((?:^|(?<=\s))(?:[-*•◦]\s+)?\[[ xX]\])"));
    static const Regex bullet(QStringLiteral(R"((?:^|(?<=\s))[-*•◦](?=\s))"));
    static const Regex space(QStringLiteral(R"(\s+)"));
    QString out = address.replace(text, QStringLiteral(" "));
    out = box.replace(out, QStringLiteral(" "));
    out = bullet.replace(out, QStringLiteral(" "));
    QStringList words = space.split(out);
    words.removeAll(QString());
    return words.join(QLatin1Char(' '));
}

} // namespace kestrin
