// The page record's JSON form.
#include "notes/index/Page.h"

namespace kestrin::WebPage {

QJsonObject Page::toJson() const
{
    // Empty strings are written too, so all five keys are present.
    return QJsonObject{
        {QStringLiteral("url"), url},   {QStringLiteral("title"), title}, {QStringLiteral("description"), description},
        {QStringLiteral("text"), text}, {QStringLiteral("site"), site},
    };
}

Page Page::fromJson(const QJsonObject& o)
{
    // Filled by position, so the order must follow the fields' declaration: all are strings, and a
    // swapped pair would still compile.
    return Page{
        o.value(QStringLiteral("url")).toString(),         o.value(QStringLiteral("title")).toString(),
        o.value(QStringLiteral("description")).toString(), o.value(QStringLiteral("text")).toString(),
        o.value(QStringLiteral("site")).toString(),
    };
}

} // namespace kestrin::WebPage
