#pragma once
// What the cleaning engine asks of the main window. The engine never touches widgets: the real
// window implements this, and tests use a double that records the calls and answers boxes from
// a script.

#include "clean/CleanOutcome.h"
#include "clean/MessageSet.h"
#include "clean/MessageSummary.h"

#include <QString>
#include <optional>

namespace plsr {

class CleanWindow {
public:
    virtual ~CleanWindow() = default;

    virtual void showStatus(const QString& text) = 0; // the one panel of the status line
    virtual void clearStatus() = 0;
    virtual void setCleanEnabled(bool enabled) = 0; // the "Clean &MailBox" button
    virtual QString accountText() const = 0;        // ePOPAcc, untrimmed
    virtual QString passwordText() const = 0;       // ePsw, untrimmed
    virtual void focusPassword() = 0;
    virtual bool confirmChecked() const = 0; // "&Confirmation Before Delete"
    // The server answered "+" to PASS: the password the clean last read from the window is right.
    virtual void passwordAccepted() {}

    // Modal boxes; each returns when the user has answered.
    virtual void showError(const QString& text) = 0;
    virtual void showInformation(const QString& text) = 0;
    // true for Yes; No, Esc and the title bar's close button all answer false.
    virtual bool askConfirmation(const QString& text) = 0;

    // How the user allows a plain-text login here, named in the box that refuses one.
    virtual QString plainTextSwitch() const { return QStringLiteral("Security=none in plsr.ini"); }
    // Where the user names further certificate authorities here, named in the box of a
    // certificate that is not trusted.
    virtual QString caFileSwitch() const { return QStringLiteral("CAFile in plsr.ini"); }
    // How the user asks for TLS from the start here, named when a server sent no greeting at all.
    virtual QString implicitTlsSwitch() const { return QStringLiteral("Security=tls in plsr.ini"); }
    // How the user has each message downloaded before its deletion here, as an instruction, named
    // where a server kept the messages it was told to delete.
    virtual QString downloadSwitch() const { return QStringLiteral("Set Download=1 in plsr.ini"); }
    // Where this front end's help tells of the providers (app passwords, kept messages).
    virtual QString providersHelp() const { return QStringLiteral("Help, Providers Pelsaran knows"); }

    // STAT has counted the messages; `shown` is the status line that says so. Before any question
    // and before the first DELE.
    virtual void mailboxCounted(qint32 /*count*/, const QString& /*shown*/) {}

    // A clean of chosen messages (CleanPlan::Select): the rows of the list as they are read;
    // `list` holds every row so far, the new ones from `firstNew` on.
    virtual void messagesRead(const MessageList& /*list*/, std::size_t /*firstNew*/) {}
    // The whole list is read: the numbers (of this session) to delete, already confirmed by the
    // front end, or nothing to delete none (the session then ends without QUIT). Returns once
    // the user has chosen.
    virtual std::optional<MessageSet> chooseMessages(const MessageList& /*list*/) { return std::nullopt; }

    // Whether the clean goes on past this session's ending (a check, a further round), or its last
    // box is the rounds' to choose: then the session ends without a box, the button stays
    // disabled and the progress stays, and cleanEnded() still follows.
    virtual bool holdsEnding(const CleanOutcome& /*outcome*/) { return false; }
    // Whether another session of the clean (a check) starts at once after this one, if it ends as
    // `ifConfirmed` (QUIT accepted): asked while QUIT's reply is awaited, so that the next
    // connection is made meanwhile.
    virtual bool followsAtOnce(const CleanOutcome& /*ifConfirmed*/) { return false; }

    virtual void cleanEnded(const CleanOutcome& outcome) = 0; // the clean has ended, whichever way
    virtual void showProgress(qint32 done,
                              qint32 total) = 0; // DELE replies received of total; total 0 clears
};

} // namespace plsr
