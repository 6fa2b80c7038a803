#pragma once
// A named account's Keyring=yes: the password the window remembered for the account ("&Remember
// Password"), read from the desktop's keyring under the account as typed, trimmed. No keyring, or
// none for the account, is a failure that says so: nothing is asked and nothing sent.

#include "cli/PasswordSource.h"

namespace plsr::cli {

// Runs the event loop until the keyring answers; interrupted is asked meanwhile.
PasswordResult passwordFromKeyring(const QString& account, const std::function<bool()>& interrupted = {});

} // namespace plsr::cli
