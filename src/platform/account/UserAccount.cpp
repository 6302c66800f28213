// The account's full name from the password database.
#include "platform/account/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

namespace kestrin::UserAccount {

QString realName(const QString& gecos, const QString& login)
{
    // GECOS: "Full Name,Room,Work phone,Home phone,Other".
    const QString name = gecos.section(u',', 0, 0).trimmed();
    if (name.compare(login.trimmed(), Qt::CaseInsensitive) == 0)
        return {};
    return name;
}

QString fullName()
{
    const passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr || pw->pw_gecos == nullptr)
        return {};
    return realName(QString::fromLocal8Bit(pw->pw_gecos),
                    pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString());
}

} // namespace kestrin::UserAccount
