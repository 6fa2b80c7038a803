#pragma once
// The values of a clean, shared by the dialogue, the start of a clean, the failure handler and
// the settings. One record lives as long as the program (see plsr.cpp); tests make their own.

#include "clean/ConnectionPolicy.h"
#include "clean/MailProtocol.h"
#include "clean/RoundsMode.h"

#include <QString>

namespace plsr {

// Which reply the dialogue is waiting for.
enum Step : qint32 {
    AwaitGreeting = 0,
    AwaitHeloReply = 1,
    AwaitUserReply = 2,
    AwaitPassReply = 3,
    AwaitStatReply = 4,
    AwaitDeleReply = 5,
    AwaitQuitReply = 6, // the server removes the messages before it answers
    AwaitCapaReply = 7, // after the login, with pipelining "auto": does the server list PIPELINING?
    AwaitUidlReply = 8, // a check: the status line of the unique-id listing
    // A login with a token (SaslTokenLogin.h).
    AwaitSaslCapaReply = 9,     // CAPA, when no list of this connection named the mechanisms
    AwaitAuthContinuation = 10, // "AUTH <mechanism>": the server's "+" asks for the response
    AwaitAuthReply = 11,        // the response sent: "+OK", or a challenge telling why the token fails
    AwaitAuthRefusal = 12,      // the challenge answered: the refusal that follows
    AwaitAuthAbortReply = 13,   // "*" sent to a challenge past the first
    // Reading the list of messages before a chosen deletion.
    AwaitListUidlReply = 14,
    AwaitListReply = 15,
    AwaitTopReply = 16,
};

struct CleanState {
    QString AppFolder;    // folder of the program file, with its trailing separator
    QString POPUser;      // account part before the last "@", as typed
    QString POPHost;      // account part after the last "@" (without a port), lower-cased (A to Z only)
    qint32 POPPort = 0;   // from the settings file; 0 until they are read
    qint32 CleanPort = 0; // the port of the clean in progress: typed in the account, else POPPort
    MailProtocol CleanProtocol = MailProtocol::Pop3; // the protocol of the clean in progress
    qint32 Step = AwaitGreeting;
    qint32 MsgNo = 0;    // number of the message whose DELE was sent last
    qint32 MsgCount = 0; // messages reported by STAT
    qint64 MsgBytes = 0; // mailbox size reported by STAT

    // Read-only settings: read at start like POPPort, never written back.
    SecurityMode Security = SecurityMode::Auto;
    ProtocolChoice Protocol = ProtocolChoice::Auto;
    QString CAFile; // PEM file of further trusted certificates, added to the system's
    PipeliningMode Pipelining = PipeliningMode::Auto;
    RoundsMode Rounds = RoundsMode::Auto;
    bool Download = false;
    qint32 BatchSize = 0; // 0: no limit
    QString DeletionLog;  // the file that records what was deleted; empty: none
};

} // namespace plsr
