// Masking any text: no crash, masking again changes nothing, and the result is
// the text with some pieces swapped for labels and nothing else: no piece of
// the input is lost or repeated, no label stands for nothing, and a label
// already in the text is not masked again into a longer one.
#include "FuzzText.h"

#include "privacy/Redactor.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

using fuzz::fail;

const QStringList& labels()
{
    static const QStringList all = {Redactor::Label::privateKey, Redactor::Label::token, Redactor::Label::card,
                                    Redactor::Label::iban,       Redactor::Label::code,  Redactor::Label::key,
                                    Redactor::Label::redacted};
    return all;
}

// The shortest text each label can stand for (a card of 13 digits, a key of a
// prefix and 12 characters, a bearer token of 8 ...; the password of an
// address can be one character: "https://user:p@host").
qsizetype shortestSecretFor(const QString& label)
{
    if (label == Redactor::Label::privateKey)
        return 52;
    if (label == Redactor::Label::token)
        return 8; // "Bearer x1234567"
    if (label == Redactor::Label::code)
        return 24;
    if (label == Redactor::Label::key)
        return 15;
    if (label == Redactor::Label::iban)
        return 15;
    if (label == Redactor::Label::card)
        return 13;
    return 1;
}

// Splits `output` at the labels it holds: the pieces between them must occur in
// `input` in order, the first at its start and the last at its end, each
// label standing for at least one unit of the input.
bool isLabelSubstitution(const QString& input, const QString& output)
{
    QStringList pieces;
    qsizetype cursor = 0;
    while (true) {
        qsizetype best = -1;
        QString bestLabel;
        for (const QString& label : labels()) {
            const qsizetype at = output.indexOf(label, cursor);
            if (at >= 0 && (best < 0 || at < best || (at == best && label.size() > bestLabel.size()))) {
                best = at;
                bestLabel = label;
            }
        }
        if (best < 0)
            break;
        pieces.append(output.mid(cursor, best - cursor));
        cursor = best + bestLabel.size();
    }
    pieces.append(output.mid(cursor));

    if (pieces.size() == 1)
        return input == output;
    if (!input.startsWith(pieces.first()))
        return false;
    qsizetype pos = pieces.first().size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype at = input.indexOf(pieces[i], pos + 1);
        if (at < 0)
            return false;
        pos = at + pieces[i].size();
    }
    const QString& last = pieces.last();
    return input.endsWith(last) && input.size() - last.size() >= pos + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString masked = Redactor::mask(input);
    const QString twice = Redactor::mask(masked);
    if (twice != masked)
        fail("masking a masked text changed it", masked, twice);

    if (!isLabelSubstitution(input, masked))
        fail("the result is not the input with pieces swapped for labels", input, masked);
    // Each label that was not already in the text stands for a secret at
    // least as long as the shortest that label can replace.
    qsizetype allowance = 0;
    for (const QString& label : labels()) {
        const qsizetype added = masked.count(label) - input.count(label);
        if (added > 0)
            allowance += added * (label.size() - shortestSecretFor(label));
    }
    if (masked.size() > input.size() + allowance)
        fail("the result is longer than its labels explain", input, masked);

    // The title form must not crash, and never hands back its title line.
    const qsizetype cut = input.indexOf(u'\n');
    if (cut > 0 && !input.mid(cut + 1).contains(u'\n')) {
        const QString title = input.left(cut);
        const QString body = input.mid(cut + 1);
        const QString withTitle = Redactor::mask(body, title);
        if (withTitle.contains(u'\n') && !body.startsWith(title))
            fail("masking with a title kept a line break the text does not have", input, withTitle);
    }
    const QString prefix = Redactor::maskPrefix(input, 40);
    if (!masked.startsWith(prefix))
        fail("the cut form is not a prefix of the masked text", masked, prefix);
    return 0;
}
