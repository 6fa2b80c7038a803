#pragma once
// The response code a server may put in square brackets right after the status indicator of a
// refusal (RFC 2449, RFC 3206), "-ERR [IN-USE] mailbox locked": it tells a mailbox that is busy
// or a server in trouble from a wrong user name or password, which ask the user for different
// things. Read as a pure function of the reply so that every form can be tried in a table.

#include <QStringView>

namespace plsr {

enum class ResponseCode {
    None,       // no code, or one that says nothing more than the refusal itself ([AUTH], unknown ones)
    InUse,      // [IN-USE]: another session holds the mailbox
    LoginDelay, // [LOGIN-DELAY]: logged in too recently
    SysTemp,    // [SYS/TEMP]: a failure on the server's side that may go away
    SysPerm,    // [SYS/PERM]: a failure on the server's side that will not
};

// The code of a reply that begins with "-"; None for every other reply.
ResponseCode responseCode(QStringView reply);

} // namespace plsr
