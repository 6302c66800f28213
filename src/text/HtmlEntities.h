// HTML's character references, named (the whole HTML5 table), decimal and
// hexadecimal: the one decoder every reader of HTML or Markdown text uses, so
// that "Caf&eacute;" reads and is found as "Café" whichever path it took.
#pragma once

#include <QString>
#include <QStringView>

namespace kestrin::text {

// The text a named reference stands for, without its "&" and ";" ("eacute"
// -> "é"); empty when HTML has no such name. Names are case-sensitive.
QString namedEntity(QStringView name);

// The reference that starts at `s[at]` (an "&"): what it stands for, and how
// many units of `s` it takes (0 when it is no reference: "&" stays text).
// Numeric references follow HTML: 0, surrogates and values past U+10FFFF are
// U+FFFD; more than 7 decimal or 6 hexadecimal digits is no reference.
struct Entity {
    QString text;
    qsizetype length = 0;
};
Entity entityAt(QStringView s, qsizetype at);

struct EntityOptions {
    // "&nbsp;" as a plain space, for text compared or searched as words.
    bool nbspAsSpace = false;
};

// Every reference in `s` decoded; anything else (a lone "&", an unknown
// name, "&amp" without ";") as it is.
QString decodeEntities(QStringView s, EntityOptions options = {});

} // namespace kestrin::text
