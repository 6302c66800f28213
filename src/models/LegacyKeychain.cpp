// Reads and deletes the older releases' keychain item through the platform's
// keychain layer. Queries never allow a prompt.
#include "models/LegacyKeychain.h"

#include "models/Keychain.h"

#include <QStringDecoder>

namespace kestrin::LegacyKeychain {

std::optional<QString> read(const QString& account)
{
    const Keychain::Item item = Keychain::current().copyGenericPassword(QString::fromLatin1(service), account,
                                                                        /*allowInteraction=*/false);
    if (item.status != Keychain::Status::Success)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(item.data);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

void remove(const QString& account)
{
    Keychain::current().deleteGenericPassword(QString::fromLatin1(service), account);
}

} // namespace kestrin::LegacyKeychain
