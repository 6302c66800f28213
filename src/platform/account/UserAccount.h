// The logged-in user's system account.
#pragma once

#include <QString>

namespace kestrin::UserAccount {

// The account's full name: the first comma-separated field of its GECOS
// entry; empty when the account has none.
QString fullName();

} // namespace kestrin::UserAccount
