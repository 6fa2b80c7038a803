#pragma once
// How one clean ended, as a value: the engine builds one on every way out and hands it to the
// front end (the window, the command-line program, a benchmark), which acts on it without
// guessing from the boxes it was shown.

#include "clean/BoxTexts.h"
#include "clean/Capabilities.h"
#include "clean/MessageSet.h"
#include "clean/MessageSummary.h"
#include "clean/UidlHashes.h"

#include <QString>

namespace plsr {

enum class CleanEnd {
    Rejected,                   // the account or password was refused before anything was sent
    Deleted,                    // the server accepted QUIT; `refused` says how many DELE it refused
    AlreadyEmpty,               // STAT reported no message
    Declined,                   // the user answered No to the confirmation
    Counted,                    // the request asked for STAT's figures only: nothing was deleted
    NoGoAhead,                  // the request allowed no question and gave no go-ahead: stopped
                                // before the first DELE
    UserRefused,                // "-" to USER
    PasswordRefused,            // "-" to PASS
    MailboxInUse,               // "-ERR [IN-USE]" to the login: another session holds the mailbox
    LoginDelay,                 // "-ERR [LOGIN-DELAY]" to the login: logged in too recently
    ServerFailureTemporary,     // "-ERR [SYS/TEMP]" to the login: the server cannot open the mailbox now
    ServerFailurePermanent,     // "-ERR [SYS/PERM]" to the login: nor will it later
    UnexpectedReply,            // a reply the dialogue cannot go on from (or an unsolicited or over-long one)
    ServerClosed,               // the server closed the connection before the dialogue was done
    SocketFailure,              // refused, reset, timed out, unreachable, ...: see `socketError`
    CertificateUntrusted,       // the server's certificate did not check out
    SecureConnectionFailed,     // the TLS handshake failed for another reason
    SecureConnectionNotOffered, // STLS asked for and not listed, or listed and then refused, or
                                // no TLS at all beyond loopback with "auto"
    DeletionNotConfirmed,       // QUIT refused, or no reply to it (closed, reset, deadline)
    Abandoned,                  // the front end gave up (window closed, program interrupted)
    MessagesKept,               // a check found messages that the server had confirmed deleted
    NotEmptied,                 // still messages after the most rounds a clean runs
    TokenRefused,               // the OAuth2 sign-in refused (after one renewal of the token, if any)
    OAuth2NotOffered,           // a token to sign in with, and the server lists no mechanism for it
    HeadersNotOffered,          // the choice needs From, Subject or Date, and the server showed no
                                // header (no TOP, or TOP refused for every message): nothing deleted
    IdentityChanged,            // messages chosen earlier: the server listed one of their ids with
                                // another size or header, or no usable ids: nothing deleted
    ChosenLeft,                 // the clean of chosen messages is over with some of them not
                                // removed for certain (a later session could not find them, or
                                // found them changed)
};

struct CleanOutcome {
    CleanEnd end = CleanEnd::Rejected;
    qint32 count = 0;                // messages reported by STAT (0 when STAT was not reached)
    qint64 bytes = 0;                // mailbox size reported by STAT
    qint32 marked = 0;               // DELE commands answered "+"
    qint32 refused = 0;              // DELE commands answered otherwise
    MessageSet markedNumbers;        // the numbers of the messages whose DELE was answered "+"
    MessageSet refusedNumbers;       // and of those whose DELE was answered otherwise
    bool quitSent = false;           // QUIT went out: without its reply the deletions are in doubt
    bool quitConfirmed = false;      // the server answered "+" to QUIT: the deletions took effect
    bool lastUnanswered = false;     // the last command (IMAP's LOGOUT, sent once the expunges were
                                     // confirmed) was not waited for: the close must still deliver it
    QString serverReply;             // the server's last reply line, without its line end (untrusted text)
    QString boxText;                 // the text of the box the user was shown for this ending, if any
    const BoxText* box = nullptr;    // and its kind (or the one held for the rounds to show)
    QString socketError;             // the failure's message for SocketFailure and the TLS endings
    bool connectionLost = false;     // closed, reset or timed out under the clean (no reply ended it)
    bool replyTooLong = false;       // UnexpectedReply: a line over the cap, or a flood while a box was open
    ServerCapabilities capabilities; // what the server listed, before the login and after it
    QString saslMechanism;           // the SASL mechanism of the login ("XOAUTH2"); empty: USER and PASS
    // Over the sessions of a clean in rounds (one session: 1, the marked ones once QUIT was
    // accepted, none kept).
    qint32 rounds = 0;  // deleting sessions started
    qint32 removed = 0; // messages the server confirmed removed and no check found again
    qint32 kept = 0;    // messages a check found again after the server had confirmed them deleted
    // A clean of chosen messages. From the clean (cleanEnded, CleanSession::ended): the rows of
    // those the server confirmed removed (its "+" to QUIT) and no check found again, in the order
    // of the list. From one of its sessions: the rows of the messages it sent DELE for, as that
    // session listed them, chosen for it to delete (markedNumbers says which the server marked).
    MessageList deletedMessages;
    // Where the front end kept no rows (CleanRequest::choiceAsRead): the same messages by their
    // identity alone, with deletedMessages empty; from one of its sessions also their numbers
    // there, in the same order.
    MessageIdentities chosenIdentities;
    MessageSet chosenNumbers;
    // IMAP where an expunge in the folder only archives (Gmail): the Trash folder the deleted
    // messages were moved to and expunged from; empty elsewhere.
    QString emptiedFolder;
    // A clean of chosen messages whose list gave every message an identity (id and size) of its
    // own: later sessions and the check can find them again. Without it, one session, unchecked.
    bool identitiesUsable = false;
    // Of the messages chosen, those not removed for certain (ChosenLeft, and any later ending).
    qint32 chosenLeft = 0;
    // A check: the unique ids the server listed, if it listed them.
    std::optional<UidlHashes> listed;
    // A session of the whole mailbox in batches whose listing gave usable ids: the ids of the
    // messages it marked (once QUIT was accepted), and how many it left out as deleted before.
    std::optional<UidlHashes> markedIds;
    qint32 leftOut = 0;
};

} // namespace plsr
