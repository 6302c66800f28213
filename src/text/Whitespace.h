// Trimming spaces and tabs but not line breaks: Unicode space separators
// (category Zs) and the tab, as the platform's "whitespaces" set defines them.
#pragma once

#include <QString>

namespace kestrin::text {

inline bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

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

} // namespace kestrin::text
