// Preview cleaning of note text.
#include "home/CleanNoteText.h"

#include "text/Regex.h"
#include "text/Whitespace.h"

namespace kestrin {

QString withoutTags(const QString& text)
{
    using text::Regex;
    if (!text.contains(u'<'))
        return text;
    static const Regex tag(QStringLiteral(
        R"((?is)<!--.*?(-->|$)|</?(a|abbr|audio|b|big|blockquote|br|center|cite|code|del|details|div|em|figcaption|)"
        R"(figure|font|h[1-6]|hr|i|iframe|img|ins|kbd|li|mark|ol|p|pre|q|s|small|source|span|strike|strong|sub|)"
        R"(summary|sup|table|tbody|td|th|thead|tr|tt|u|ul|video)(\s(?:[^>"']|"[^"]*"|'[^']*')*)?/?>)"));
    return tag.replace(text, QStringLiteral(" "));
}

QString cleanNoteText(const QString& text)
{
    using text::Regex;
    // Web addresses only, as written in lower case: "HTTPS://" and "ftp://" stay.
    static const Regex address(QStringLiteral(R"(https?://\S+|www\.\S+)"));
    // A checkbox ("[ ]", "[x]", "[X]", "[]", with a marker before it) and a
    // marker standing alone before white space, at the start or after white space.
    static const Regex marker(QStringLiteral(R"((^|\s)([-*•◦]\s*)?\[[ xX]?\]\s*|(^|\s)[-*•◦](?=\s))"));
    const QString marked = marker.replace(address.replace(withoutTags(text), QStringLiteral(" ")), QStringLiteral(" "));
    // Runs of white space, as "\s+" finds them, become one blank.
    return text::collapseSpace(marked, [](QChar c) { return text::isExpressionSpace(c); });
}

} // namespace kestrin
