// Digest and signature checks over OpenSSL, loaded with the first signature
// checked: only an update needs it.
#include "update/UpdateSigning.h"

#include "base/SystemLibrary.h"

#include <QCryptographicHash>

#include <memory>

#include <openssl/evp.h>

namespace kestrin::UpdateSigning {

namespace {

// Hashes with Qt and checks Ed25519 signatures with libcrypto, whose functions are bound at run
// time. verify() decodes both texts, loads the library only once they pass, then builds key and
// context; a failure at any step gives false.
constinit const SystemLibrary libcrypto("libcrypto.so.3");
KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_PKEY_new_raw_public_key);
KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_PKEY_free);
KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_MD_CTX_new);
KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_MD_CTX_free);
KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_DigestVerifyInit);
KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_DigestVerify);

// unique_ptr calls its deleter only for a non-null pointer, so the library is loaded by then.
struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QByteArray decodeBase64(const QString& text)
{
    const QByteArray ascii = text.toLatin1();
    // Characters outside Latin-1 don't survive the conversion, so the round trip must give back
    // the same text.
    if (text.isEmpty() || QString::fromLatin1(ascii) != text)
        return {};
    for (char c : ascii) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                        || c == '/' || c == '=';
        if (!ok)
            return {};
    }
    // Padding can't be left off: 32 bytes take 44 characters with one '='; the same text cut to 43
    // is refused.
    if (ascii.size() % 4 != 0)
        return {};
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return *decoded;
}

bool verify(const QString& publicKeyBase64, const QString& signatureBase64, const QByteArray& data)
{
    // Text that doesn't decode comes back empty and fails the size checks below.
    const QByteArray key = decodeBase64(publicKeyBase64);
    const QByteArray signature = decodeBase64(signatureBase64);
    // Without OpenSSL nothing verifies.
    if (key.size() != 32 || signature.isEmpty() || !libcrypto.load())
        return false;

    std::unique_ptr<EVP_PKEY, FreeKey> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())));
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, FreeContext> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL takes the
    // message whole, in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL may return a negative value on errors, which would read as
    // true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size()))
           == 1;
}

} // namespace kestrin::UpdateSigning
