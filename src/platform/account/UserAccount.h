// The logged-in user's system account.
#pragma once

#include <QString>

namespace kestrin::UserAccount {

// The account's real name: the first comma-separated field of its GECOS
// entry; empty when the account has none, or when that field only repeats
// the login name (as "root" does), which is no one's name to greet.
QString fullName();

// The same from the entry's fields, for the test.
QString realName(const QString& gecos, const QString& login);

} // namespace kestrin::UserAccount
