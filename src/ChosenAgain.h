#pragma once
// The request of a session that deletes messages chosen from a list that another session read.
// The list's session may be long gone (a server drops a session left idle while the user
// chooses), and a message's number means nothing in a new session: the new one finds each chosen
// message again by what identifies it, and deletes nothing else.

#include "clean/CleanRequest.h"
#include "clean/MessageSummary.h"

namespace plsr {

// `request` signs in as the list's session did; `chosen` are rows of that list, every one with
// the unique id the server listed. The user has said yes already.
CleanRequest chosenAgainRequest(CleanRequest request, const MessageList& chosen);

// Whether the rows can be found again in another session: each has a unique id and a size.
bool findableAgain(const MessageList& rows);

} // namespace plsr
