// The two proofs an update archive must carry: its SHA-256 digest and an
// Ed25519 signature over its bytes by the key that signs releases.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin::UpdateSigning {

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray& data);

// Whether `signatureBase64` is an Ed25519 signature of exactly `data` by the
// raw 32-byte public key in `publicKeyBase64`. Both are strict standard
// base64 (no line breaks, nothing else); anything that does not decode, a
// key of the wrong length or a signature that does not verify gives false.
bool verify(const QString& publicKeyBase64, const QString& signatureBase64, const QByteArray& data);

// Decodes strict standard base64; empty when the text is not that.
QByteArray decodeBase64(const QString& text);

} // namespace kestrin::UpdateSigning
