// White space by meaning, one predicate each, and trimming of spaces and tabs
// but not line breaks. Scanners that walk text by hand use these so that each
// agrees with the others and with the expressions' classes:
// - isSpaceOrTab: " " and "\t" only (the "[ \t]" of the expressions);
// - isHorizontalSpace: the tab and every Unicode space separator (category
//   Zs), as the platform's "whitespaces" set defines them;
// - holdsOnlyHorizontalSpace: a text (a line) of horizontal space alone;
// - isLineBreak: the line ends that an expression's "^" and "$" honour in
//   multi-line mode ("\n", "\v", "\f", "\r", U+0085, U+2028, U+2029);
// - isExpressionSpace: an expression's "\s" (Unicode's White_Space).
// QChar::isSpace is the library's own class and is asked of it directly.
#pragma once

#include <QString>

#include <utility>

namespace kestrin::text {

inline bool isSpaceOrTab(char32_t c) { return c == ' ' || c == '\t'; }

inline bool isHorizontalSpace(char32_t c)
{
    if (c < 0x80)
        return isSpaceOrTab(c);
    return QChar::category(c) == QChar::Separator_Space;
}

inline bool isHorizontalSpace(QChar c) { return isHorizontalSpace(char32_t(c.unicode())); }

inline bool isLineBreak(char32_t c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

inline bool isLineBreak(QChar c) { return isLineBreak(char32_t(c.unicode())); }

// A short fixed list, all of it in the BMP: a walk over UTF-16 units splits
// text where "\s+" would.
inline bool isExpressionSpace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0d);
    return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029
           || c == 0x202f || c == 0x205f || c == 0x3000;
}

inline bool isExpressionSpace(QChar c) { return isExpressionSpace(char32_t(c.unicode())); }

// `s` with every run of the white space `isSpace` takes as one blank, and
// none at its ends.
template <typename IsSpace> QString collapseSpace(QStringView s, IsSpace isSpace)
{
    QString out;
    out.reserve(s.size());
    bool blank = false;
    for (const QChar c : s) {
        if (isSpace(c)) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// `s` without the horizontal space at its ends. No horizontal space lies
// outside the BMP, so a walk over UTF-16 units finds the same ends as one
// over code points.
inline QStringView trimHorizontal(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontalSpace(s[b]))
        ++b;
    while (e > b && isHorizontalSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

inline QString trimHorizontal(const QString& s)
{
    const QStringView trimmed = trimHorizontal(QStringView(s));
    return trimmed.size() == s.size() ? s : trimmed.toString();
}

// Whether `s` is empty or nothing but horizontal space: a line that shows
// nothing.
inline bool holdsOnlyHorizontalSpace(QStringView s)
{
    for (QChar c : s) {
        if (!isHorizontalSpace(c))
            return false;
    }
    return true;
}

// Where `s` starts and ends without the spaces and tabs at its ends.
inline std::pair<qsizetype, qsizetype> withoutEndSpacesOrTabs(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isSpaceOrTab(s[from].unicode()))
        ++from;
    while (to > from && isSpaceOrTab(s[to - 1].unicode()))
        --to;
    return {from, to};
}

} // namespace kestrin::text
