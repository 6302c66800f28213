// Redacting any text and restoring it gives the text back, byte for byte,
// in a fresh vault and again once the vault knows the secrets; a streamed
// reply restores to the same text however it is cut into pieces.
#include "FuzzText.h"

#include "privacy/SecretVault.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

using fuzz::fail;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Placeholders already in the text are left for restore to fill in, so the
    // round trip holds for texts that carry none.
    if (input.contains(QStringLiteral("{{secret_")))
        return 0;

    SecretVault vault;
    const QString first = vault.redactText(input);
    if (vault.restore(first) != input)
        fail("restore(redact(x)) != x", input, vault.restore(first));
    // A second request: known secrets are replaced everywhere first.
    const QString second = vault.redactText(input);
    if (vault.restore(second) != input)
        fail("restore(redact(x)) != x with a vault that knows the secrets", input, vault.restore(second));
    // Redacting a redacted text changes nothing that restore cannot undo.
    if (vault.restore(vault.redactText(second)) != input)
        fail("redacting twice does not restore", input, vault.restore(vault.redactText(second)));

    // Streamed in pieces of a size taken from the input.
    const qsizetype step = 1 + (size ? data[0] % 7 : 0);
    SecretVault::Stream stream(vault);
    QString shown;
    for (qsizetype i = 0; i < second.size(); i += step)
        shown += stream.feed(second.mid(i, step));
    shown += vault.restore(stream.pending);
    if (shown != input)
        fail("the stream does not restore the text", input, shown);
    return 0;
}
