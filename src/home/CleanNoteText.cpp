// Preview cleaning of note text.
#include "home/CleanNoteText.h"

#include "text/Regex.h"

#include <QStringList>

namespace kestrin {

QString cleanNoteText(const QString& text)
{
    using text::Regex;
    // Web addresses only, as written in lower case: "HTTPS://" and "ftp://" stay.
    static const Regex address(QStringLiteral(R"(https?://\S+|www\.\S+)"));
    // A checkbox ("[ ]", "[x]", "[X]", "[]", with a marker before it) and a
    // marker standing alone before white space, at the start or after white space.
    static const Regex marker(QStringLiteral(R"((^|\s)([-*•◦]\s*)?\[[ xX]?\]\s*|(^|\s)[-*•◦](?=\s))"));
    static const Regex space(QStringLiteral(R"(\s+)"));
    QString out = address.replace(text, QStringLiteral(" "));
    out = marker.replace(out, QStringLiteral(" "));
    QStringList words = space.split(out);
    words.removeAll(QString());
    return words.join(QLatin1Char(' '));
}

} // namespace kestrin
