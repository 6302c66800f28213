// The account's full name from the password database.
#include "platform/account/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

namespace kestrin::UserAccount {

QString fullName()
{
    const passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr || pw->pw_gecos == nullptr)
        return {};
    // GECOS: "Full Name,Room,Work phone,Home phone,Other".
    return QString::fromLocal8Bit(pw->pw_gecos).section(u',', 0, 0);
}

} // namespace kestrin::UserAccount
