// The seven passes of masking in their order, repeated until nothing
// changes: what mask() and redact() both run, differing only in `replace`.
#pragma once

#include "privacy/Redactor.h"

#include <QString>

namespace kestrin::Redactor {

// `input` with every secret the passes find replaced by what `replace`
// gives for it. A label can change what the scanners see before it (a
// masked value no longer ends a labelled line's value early), so the passes
// run again until the text stops changing: masking a masked text gives the
// same text.
QString run(const QString& input, const Replace& replace);

} // namespace kestrin::Redactor
