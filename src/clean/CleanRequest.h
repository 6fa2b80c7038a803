#pragma once
// What a front end asks of one clean: which account, how to reach its server, what to do with
// the mailbox and who gives the go-ahead for the deletions. The window builds one from its
// fields at the click (WindowRequest.h), plsr-clean from its options; the engine keeps it for
// the clean and acts on nothing else.

#include "clean/Capabilities.h"
#include "clean/ConnectionPolicy.h"
#include "clean/MailProtocol.h"
#include "clean/MessageFilter.h"
#include "clean/MessageIdentity.h"
#include "clean/ReplyDeadline.h"
#include "clean/RoundsMode.h"
#include "clean/ServerChoice.h"
#include "clean/UidlHashes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace plsr {

enum class CleanPlan {
    DeleteAll,    // every message STAT counts, then QUIT
    CountOnly,    // STAT's figures are the answer: closed without QUIT, nothing deleted
    DeleteListed, // the numbers in CleanRequest::messages only
    Check,        // after a confirmed clean: STAT, and UIDL where listed; closed without QUIT
    Select,       // the list read (UIDL, LIST, TOP), the window chooses, the chosen ones deleted
};

// Who says yes to the deletions once STAT has counted them.
// What `credential` gives: a password for USER/PASS, or an OAuth2 access token for a SASL login.
enum class CredentialKind {
    Password,
    AccessToken,
};

enum class Confirmation {
    AskWindow,        // the window's "&Confirmation Before Delete", read then, says whether to ask it
    AlreadyConfirmed, // the front end said yes before the clean began
    NeverAsk,         // no one to ask: the clean stops before the first DELE
};

struct CleanRequest {
    QString account; // as typed; the start of the clean trims and checks it
    // Gives the password, or the access token (credentialKind). Called at the start, to see that
    // there is one, and again only where it is sent, so that a field that changed meanwhile sends
    // what it holds then; nothing keeps what it returns.
    std::function<QString()> credential;
    CredentialKind credentialKind = CredentialKind::Password;
    // AccessToken only: asked once after the server refused the token, to get a fresh one (a
    // refresh, or a new sign-in); `done(true)` when `credential` now gives it, and the clean is
    // tried again. Unset: a refused token ends the clean.
    std::function<void(std::function<void(bool renewed)> done)> renewCredential;
    qint32 port = 110; // unless the account names its own
    // The server the account means, once the session has looked it up (SRV records); unset: the
    // start of the clean chooses it from the account and the built-in table alone.
    std::optional<ServerChoice> server;
    SecurityMode security = SecurityMode::Auto;
    QString caFile; // PEM file of further trusted certificates; empty: the system's only
    PipeliningMode pipelining = PipeliningMode::Auto;
    CleanPlan plan = CleanPlan::DeleteAll;
    QList<qint32> messages; // DeleteListed: the message numbers to delete
    // Select: the choice needs From, Subject or Date, so a server without TOP cannot serve it.
    bool headersNeeded = false;
    // Select: the filter the window chooses by, where it chooses by a filter alone. An IMAP server
    // may then be asked for the messages it could choose (UID SEARCH), and only those are read;
    // the window still judges each one. Unset: the whole list is read.
    std::optional<MessageFilter> filter;
    // Select: whether the list reads each message's header with TOP. The window shows them, a list
    // prints them, a deletion log records them; a choice by size alone, of which nothing is shown
    // or recorded, needs none and is spared a TOP a message.
    bool readHeaders = true;
    // Select: the front end only shows the rows as they come (plsr-clean --list) and deletes none.
    // The engine keeps no row once the window has heard of it and asks no UIDL, whose ids such a
    // row does not show: a mailbox of any size lists in little memory.
    bool listOnly = false;
    // Select, with keepShownFields false: the front end chooses each row as it hears of it
    // (messagesRead) and its chooseMessages() is given no rows. The engine keeps each message's
    // identity only, and the outcome has them in chosenIdentities, not as rows: a filtered
    // delete keeps no row of any message.
    bool choiceAsRead = false;
    // Select: the messages to delete by identity, in a session of their own, no one asked: the
    // chosen ones of a clean's later sessions, or of a list a window read earlier. Each is
    // deleted only where that session lists the same id with the same size (and, where its
    // header digest is known, the same header, read there with TOP n 0); one that differs stops
    // the session before any DELE (CleanEnd::IdentityChanged). Empty: the list is read and the
    // window chooses.
    MessageIdentities chosen;
    // Select: the rows of the removed messages at the end carry what the list showed of them
    // (Date, From, Subject: for a deletion log); false: their identity only, so that a clean of
    // a million chosen messages keeps about a hundred bytes of each between its sessions.
    bool keepShownFields = true;
    Confirmation confirmation = Confirmation::AskWindow;
    RoundsMode rounds = RoundsMode::Auto;
    // Each message fetched with RETR, and its content dropped, before its DELE: some servers act
    // only on messages that were downloaded.
    bool download = false;
    // The most DELE one session sends; 0: no limit.
    qint32 batchSize = 0;
    // DeleteAll in batches: the ids of the messages a confirmed session of this clean deleted,
    // left out by the later ones, where the server still lists them.
    UidlHashes leaveOut;
    // Which deleting session of the clean this is; from 2 on, the status line names it.
    qint32 round = 1;
    // A later session of the same clean: the lists its first session read stand, so that neither
    // CAPA nor HELO is sent again.
    std::optional<ServerCapabilities> knownCapabilities;
    // How long a reply may keep the dialogue waiting before the server counts as gone.
    int replyDeadlineMs = ReplyDeadlineMs;
    // Which protocol to speak: "auto" is decided for the account's host at the start of the clean
    // (ProtocolRule.h), and "imap://" or "imaps://" in front of the account wins over it.
    ProtocolChoice protocol = ProtocolChoice::Auto;
    // IMAP: the folder to clean; empty: INBOX.
    QString folder;
};

} // namespace plsr
