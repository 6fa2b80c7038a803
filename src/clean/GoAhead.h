#pragma once
// Whether the deletions may begin, as the request says: the front end's go-ahead, none to ask
// for, or the window's question. The same for every protocol.

#include "clean/CleanRun.h"

namespace plsr {

// False when the clean has ended (declined, no go-ahead, or the server went while asking).
bool goAhead(CleanRun& run);

} // namespace plsr
