// Preview cleaning of note text.
#include "home/CleanNoteText.h"

#include "text/Regex.h"
#include "text/Whitespace.h"

namespace kestrin {

QString cleanNoteText(const QString& text)
{
    using text::Regex;
    // Web addresses only, as written in lower case: "HTTPS://" and "ftp://" stay.
    static const Regex address(QStringLiteral(R"(https?://\S+|www\.\S+)"));
    // A checkbox ("[ ]", "[x]", "[X]", "[]", with a marker before it) and a
    // marker standing alone before white space, at the start or after white space.
    static const Regex marker(QStringLiteral(R"((^|\s)([-*•◦]\s*)?\[[ xX]?\]\s*|(^|\s)[-*•◦](?=\s))"));
    const QString marked = marker.replace(address.replace(text, QStringLiteral(" ")), QStringLiteral(" "));
    // Runs of white space, as "\s+" finds them, become one blank.
    return text::collapseSpace(marked, [](QChar c) { return text::isExpressionSpace(c); });
}

} // namespace kestrin
