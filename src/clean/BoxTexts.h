#pragma once
// Every message box the program shows, in one table: its kind, its text and the entry that
// explains it on the help's messages page. The engine's boxes are written nowhere else; the one box
// of the layer below it (a link the desktop cannot open, platform/gui/ShellOpen) is checked
// against this table by the help test, which walks the table so that no box can appear without
// its help entry.

#include <QString>
#include <span>

namespace plsr {

enum class BoxType { Error, Information, Question };

struct BoxText {
    BoxType type;
    // The text as shown; "%1", "%2" stand for the values filled in (see the comment of each).
    const char* text;
    // The anchor of its entry in the help page messages.html.
    const char* helpAnchor;

    QString toString() const { return QString::fromLatin1(text); }
};

namespace box {

// Before anything is sent.
inline constexpr BoxText AccountOrPasswordMissing{BoxType::Error, "POP3 account or password missing !!",
                                                  "missing"};
inline constexpr BoxText NoAtSign{BoxType::Error, "Invalid POP account, it must contains '@' character !!",
                                  "noat"};
inline constexpr BoxText InvalidAccount{BoxType::Error, "Invalid POP3 account !!", "invalid"};

// %1: the provider, whose servers speak IMAP only.
inline constexpr BoxText NoPop3{BoxType::Error, "%1 offers no POP3 !!", "nopop3"};

// Signing in with OAuth2, before the mail server is reached.
inline constexpr BoxText SignInNeedsClientId{
    BoxType::Error, "Sign-in needs a client id for this server: see Help !!", "clientid"};
inline constexpr BoxText SignInNotCompleted{BoxType::Error, "Sign-in was not completed !!", "notsignedin"};
// %1: the provider's error text, or why the sign-in could not go on; never a token.
inline constexpr BoxText SignInNotCompletedBecause{BoxType::Error, "Sign-in was not completed !!\n%1",
                                                   "notsignedin"};

// Socket failures. The four a user can act on first, in their own words.
inline constexpr BoxText CannotAssignAddress{BoxType::Error, "Cannot assign requested address !!", "addr"};
// The same failure for a host name the lookup did not find. %1: the name.
inline constexpr BoxText HostNotFound{
    BoxType::Error, "Cannot assign requested address !!\nThe host %1 was not found.", "addr"};
inline constexpr BoxText ConnectionRefused{BoxType::Error, "Connection refused !!", "refused"};
inline constexpr BoxText BadAddress{BoxType::Error, "Bad address !!", "fault"};
inline constexpr BoxText NoRouteToHost{BoxType::Error, "No route to host !!", "route"};
// A reply deadline or the connect deadline passed.
inline constexpr BoxText NoAnswerInTime{BoxType::Error, "The server did not answer in time !!", "timeout"};
// The same with not a byte after connecting: what a port that expects TLS from the start does to
// a client that waits for a greeting in plain text. %1: how this front end asks for TLS from the
// start (CleanWindow::implicitTlsSwitch).
inline constexpr BoxText NoGreetingInTime{BoxType::Error,
                                          "The server did not answer in time !!\nNo greeting came. A port "
                                          "that expects TLS from the start, such as 995, "
                                          "needs %1.",
                                          "timeout"};
inline constexpr BoxText ConnectionReset{BoxType::Error, "Connection reset by server !!", "reset"};
// Any other failure with a number. %1: the system's words for it.
inline constexpr BoxText ConnectionFailed{BoxType::Error, "Connection failed !!\n%1", "failed"};

// Securing the connection. %1: the TLS library's reason; %2: where this front end names further
// authorities to trust (CleanWindow::caFileSwitch).
inline constexpr BoxText CertificateUntrusted{
    BoxType::Error,
    "The server's certificate is not trusted !!\n%1\n%2 names further authorities to trust, such as a "
    "company's own.",
    "untrusted"};
inline constexpr BoxText SecureConnectionFailed{BoxType::Error, "Secure connection failed !!", "tlsfailed"};
inline constexpr BoxText SecureNotOffered{BoxType::Error, "The server does not offer a secure connection !!",
                                          "notoffered"};
// %1: how this front end allows a plain-text login (CleanWindow::plainTextSwitch).
inline constexpr BoxText PlainTextRefused{
    BoxType::Error, "The server does not offer a secure connection !!\n%1 allows a plain-text login.",
    "plaintext"};

// The dialogue.
inline constexpr BoxText InvalidPassword{BoxType::Error, "Invalid password", "password"};
// The login refused for a reason other than the account: %1 is the server's reply.
inline constexpr BoxText MailboxInUse{BoxType::Error, "The mailbox is in use by another program !!\n%1",
                                      "inuse"};
inline constexpr BoxText LoginDelay{BoxType::Error, "The server asks to wait before logging in again !!\n%1",
                                    "logindelay"};
// The line that follows such a box when a later session of a clean in rounds was refused:
// %1, the messages removed in the rounds the server confirmed.
inline constexpr const char* RemovedForCertain = "%1 message(s) were removed for certain.";
// The last line of a clean's box where an expunge in the folder would only have archived (Gmail):
// the deleted messages were moved to the Trash and expunged there. %1: the Trash's own name, as
// "[Gmail]/Bin".
inline constexpr const char* AlsoRemovedFrom = "The deleted message(s) were also removed from %1.";
// Sign-in with an OAuth2 token. A token the server refused, after one renewal: %1 is the reply.
inline constexpr BoxText TokenRefused{BoxType::Error, "Sign-in was refused by the server !!\n%1",
                                      "tokenrefused"};
inline constexpr BoxText OAuth2NotOffered{BoxType::Error, "The server does not offer OAuth2 sign-in !!",
                                          "oauth2notoffered"};
// A token that would break the command line: never sent.
inline constexpr BoxText InvalidToken{BoxType::Error, "The sign-in token is not valid !!", "invalidtoken"};
inline constexpr BoxText MailboxNotOpened{BoxType::Error, "The server could not open the mailbox !!\n%1",
                                          "sysfailure"};
inline constexpr BoxText AlreadyEmpty{BoxType::Information, "Mailbox already empty !!", "empty"};
// %1: the user.
inline constexpr BoxText ConfirmEmptying{BoxType::Question, "Are you sure to empty '%1' mailbox ?",
                                         "confirm"};
inline constexpr BoxText UnexpectedReply{BoxType::Error, "Unexpected reply from server !!", "unexpected"};
inline constexpr BoxText ClosedByServer{BoxType::Error, "Connection closed by server !!", "closed"};
inline constexpr BoxText AllDeleted{BoxType::Information, "All message(s) have been deleted.", "done"};
// %1: the deletions the server refused; %2: the messages in the mailbox.
inline constexpr BoxText NotAllDeleted{BoxType::Error, "%1 of %2 message(s) could not be deleted !!",
                                       "notdeleted"};
// The second line under NotAllDeleted when an IMAP server without UIDPLUS could expunge only the
// whole folder's marked messages, and some were not this clean's: nothing was deleted.
inline constexpr const char* OthersMarkedForDeletion =
    "The folder holds messages another client marked for deletion: deleting only the chosen ones needs a "
    "server with UIDPLUS, or those messages expunged first.";
inline constexpr BoxText DeletionNotConfirmed{BoxType::Error, "Deletion not confirmed by server !!",
                                              "notconfirmed"};
// A batch or a round lost after earlier ones were confirmed. %1: the messages removed for certain.
inline constexpr BoxText NotConfirmedAfterRounds{
    BoxType::Error, "Deletion not confirmed by server !!\n%1 message(s) were removed for certain.",
    "notconfirmed"};
// A check after the deletions. %1: how many messages the server still had of those it was told
// to delete.
inline constexpr BoxText MessagesKept{
    BoxType::Error,
    "The server accepted the deletions but kept the messages !!\nIt still has %1 of the messages it was told "
    "to delete.",
    "kept"};
// %1: the messages left; %2: the rounds run.
inline constexpr BoxText NotEmptied{
    BoxType::Error, "The mailbox is still not empty !!\n%1 message(s) left after %2 rounds.", "notemptied"};

// A clean of chosen messages.
inline constexpr BoxText NoHeaders{BoxType::Error, "The server cannot show message headers !!", "noheaders"};
// %1: the messages the server removed.
inline constexpr BoxText ChosenDeleted{BoxType::Information, "%1 message(s) have been deleted.",
                                       "chosendone"};
// Some chosen messages could not be found again as they were listed. %1: those removed for
// certain; %2: the chosen ones left.
inline constexpr BoxText ChosenLeft{
    BoxType::Error,
    "Not every chosen message could be deleted !!\n%1 message(s) were removed for "
    "certain.\n%2 chosen message(s) are left.",
    "chosenleft"};
// The second line of a chosen clean's box when the server gave no usable ids.
inline constexpr const char* NoUsableIds =
    "The server gives its messages no usable ids: they were deleted in one session, unchecked.";
// The first line after a box of a login delay the clean does not wait for. %1: the seconds asked.
inline constexpr const char* LoginDelayTooLong =
    "It asks for %1 s between logins, longer than this clean waits.";

// Esc, or the Stop item, while a clean runs.
inline constexpr BoxText StopClean{BoxType::Question, "Stop the clean ?", "stop"};
// Once stopped after rounds the server confirmed. %1: the messages those removed.
inline constexpr BoxText StoppedAfterRounds{
    BoxType::Information, "The clean was stopped.\n%1 message(s) were removed for certain.", "stopped"};
// Stopped before any session's QUIT went out: the server keeps every message.
inline constexpr BoxText StoppedNothingDeleted{
    BoxType::Information,
    "The clean was stopped.\nThe connection was closed without QUIT; nothing was deleted.", "stopped"};
// Stopped while the server's answer to QUIT was awaited: it may have removed the messages or not.
// %1: a third line, for rounds the server confirmed before, or nothing.
inline constexpr BoxText StoppedInDoubt{
    BoxType::Information,
    "The clean was stopped.\nIt was stopped while waiting for the server to "
    "remove the messages: the deletion is in doubt.%1",
    "stopped"};

// The settings window. %1: why the file cannot serve (net::CaFile's problem).
inline constexpr BoxText CaFileRefused{BoxType::Error, "This file cannot be the CA file !!\n%1", "cafile"};
// %1: "Unable to write to " and the file (EIniFileException).
inline constexpr BoxText SettingsNotSaved{BoxType::Error, "The settings were not saved !!\n%1", "notsaved"};

// The deletion log of the settings. %1: the file and why it cannot be written.
inline constexpr BoxText DeletionLogNotOpened{BoxType::Error, "The deletion log cannot be opened !!\n%1",
                                              "logopen"};
inline constexpr BoxText DeletionLogNotWritten{
    BoxType::Error, "The deletions were not written to the deletion log !!\n%1", "logwrite"};

// "&Remember Password": the keyring refused the password (its prompt was cancelled, or it is locked).
inline constexpr BoxText PasswordNotKept{BoxType::Error, "The password could not be kept in the keyring.",
                                         "notkept"};

// Links. %1: the target the desktop could not open.
inline constexpr BoxText CannotOpen{BoxType::Error, "Cannot open %1 !!", "cannotopen"};

} // namespace box

// The help page (and section) that a box saying "see Help" sends the user to, as
// "oauth2.html#register"; nullptr for a text that sends nowhere. A front end with a help window
// gives such a box a Help button; plsr-clean names its manual page instead.
const char* seeHelpPage(const QString& text);

// The line AlsoRemovedFrom for `folder`, with the line end before it; empty where no folder was
// emptied.
QString alsoRemovedFromLine(const QString& folder);

// The whole table, in the order of the help page.
std::span<const BoxText* const> allBoxTexts();

} // namespace plsr
