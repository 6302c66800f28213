// The redaction engine's entry points: masking, redaction and their cuts to a
// prefix. The engine itself: seven passes over a text (fixed patterns, assignment
// values, long opaque tokens, single-word lines, context windows, card numbers,
// IBANs), each collecting its findings on the text the previous pass left and
// rebuilding it once. Masking and redaction share every step; only what a
// finding is replaced with differs. The table the first pass tries and the
// words it is built from are in SecretPatterns.cpp, the checksums the card,
// IBAN and address judgements rest on in SecretChecksums.cpp.
#include "privacy/Redactor.h"

#include "text/Graphemes.h"
#include "privacy/MaskingPasses.h"
#include "privacy/MatchGates.h"
#include "privacy/SecretExpressions.h"
#include "privacy/SecretVault.h"

#include <algorithm>

namespace kestrin::Redactor {

using text::Regex;

namespace {

QString labelOf(const QString&, const QString& label) { return label; }

} // namespace

// --- entry points ---------------------------------------------------------------

QString mask(const QString& text)
{
    const QString masked = run(text, labelOf);
    // Masking is idempotent: labels and kept text read as nothing to mask,
    // so a masked text shown again (a read of a read) never changes.
    Q_ASSERT(run(masked, labelOf) == masked);
    return masked;
}

QString mask(const QString& text, const QString& title)
{
    return withTitle(text, title, [](const QString& t) { return mask(t); });
}

bool holdsSecret(const QString& text) { return mask(text) != text; }

QString prefixKeepingLabels(const QString& text, qsizetype n)
{
    if (n <= 0)
        return QString();
    qsizetype cut = text::graphemeOffset(text, n);
    if (cut >= text.size())
        return text;
    // Labels and placeholders are at most a few dozen units long.
    qsizetype from = std::max<qsizetype>(0, cut - 64);
    if (!gates::mayHoldLabel(QStringView(text).mid(from)))
        return text.left(cut);
    while (std::optional<Regex::Match> m = ex().labelOrPlaceholder.find(text, from)) {
        if (m->start >= cut)
            break;
        if (m->end > cut) {
            cut = m->start;
            break;
        }
        from = m->end;
    }
    return text.left(cut);
}

QString prefixWindow(const QString& text, qsizetype n, qsizetype extra)
{
    if (n <= 0)
        return QString();
    const qsizetype cut = text::graphemeOffset(text, n);
    const qsizetype margin = prefixMargin + extra;
    if (cut + margin >= text.size())
        return text;
    qsizetype end = cut + margin;
    const qsizetype reach = std::min(text.size(), end + prefixLineReach - prefixMargin);
    const qsizetype lineEnd = QStringView(text).mid(end, reach - end).indexOf(u'\n');
    end = lineEnd >= 0 ? end + lineEnd + 1 : reach;
    // A key block that begins inside the window is masked whole or not at
    // all: its lines before the cut would otherwise be sent as they are.
    const QLatin1StringView begin("-----BEGIN ");
    const qsizetype last = QStringView(text).left(end).lastIndexOf(begin);
    if (last >= 0 && ex().privateKeyBegin.contains(text.mid(last, 80))) {
        const QString rest = text.mid(last, end - last);
        if (!ex().privateKeyEnd.contains(rest)) {
            if (std::optional<Regex::Match> close = ex().privateKeyEnd.find(text, end))
                end = close->end;
        }
    }
    return text.left(end);
}

QString maskPrefix(const QString& text, qsizetype n)
{
    return onPrefix(text, n, [](const QString& window) { return mask(window); });
}

QString maskPrefix(const QString& text, const QString& title, qsizetype n)
{
    return onPrefix(text, n, [&title](const QString& window) { return mask(window, title); });
}

QString redact(const QString& text, SecretVault& vault)
{
    return run(text, [&vault](const QString& value, const QString&) { return vault.token(value); });
}

} // namespace kestrin::Redactor
