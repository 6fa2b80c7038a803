#pragma once
// How the account field is read: "user@host", "user@host:port" or "user@[IPv6 address]:port".
// Logins that are e-mail addresses hold an "@" of their own, so the host is what follows the last
// "@"; the user part is everything before it, as typed.

#include "clean/BoxTexts.h"

#include <QString>

namespace plsr {

struct Account {
    const BoxText* error = nullptr; // the box when the account is refused; none when accepted
    QString user;                   // as typed
    QString host;                   // lower-cased (A to Z only), without brackets
    bool bracketed = false;         // "[...]": a numeric IPv6 address, never a name to look up
    qint32 port = 0;                // the port typed after the host, 1 to 65535; 0 when none was typed
};

// `account` is already trimmed and not empty.
Account splitAccount(const QString& account);

} // namespace plsr
