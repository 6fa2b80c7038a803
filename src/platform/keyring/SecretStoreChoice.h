#pragma once
// Which store the program keeps its secrets in: the desktop's keyring when one answers, else
// memory for this run, with the reason in words (for a tooltip, a help line). Whether a keyring
// answers is learnt by asking it for an entry that is never written; the answer comes from the
// event loop, so the choice does too.

#include "platform/core/SecretStore.h"

#include <functional>
#include <memory>

namespace plsr {

using StoreChosen = std::function<void(std::unique_ptr<SecretStore> store)>;

// `done` runs once, from the event loop, never from inside this call; it must not throw.
void chooseSecretStore(StoreChosen done);

// Whether a keyring service is on the session bus, or can be started there: asked of the bus,
// not of the keyring, so nothing prompts.
bool keyringOnBus();
// Why no keyring answers when none is on the bus, in words.
QString noSecretServiceReason();

} // namespace plsr
