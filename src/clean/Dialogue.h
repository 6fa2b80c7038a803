#pragma once
// The POP3 dialogue that empties the mailbox: greeting, HELO, the login, STAT, one DELE per
// message, QUIT. Where the server allows it, HELO, the login, CAPA and STAT go out in one write. Each
// complete reply line runs one step; CleanState::Step says which reply is awaited. Deletions take effect only
// when the server accepts QUIT, so every other way out closes the connection without it and the mailbox stays
// as it was; and the clean is reported done only once the server has answered QUIT.

#include "clean/CapabilityList.h"
#include "clean/CleanRun.h"
#include "clean/Deletions.h"
#include "clean/LoginMethod.h"
#include "clean/MailboxCheck.h"
#include "clean/MessageListing.h"
#include "clean/SecureStart.h"

#include <QByteArray>
#include <memory>
#include <vector>

namespace plsr {

class Dialogue {
public:
    explicit Dialogue(CleanRun& run) : run_(run) {}

    void onConnected();    // the connection is made
    void onSecured();      // the TLS handshake is done
    void onRead();         // bytes have arrived
    void onServerClosed(); // the server closed the connection normally
    void pauseDeletions(bool paused) { deletions_.setPaused(paused); }

private:
    // Takes every reply the connection holds, each as one step, until none is left.
    void takeReplies();
    void runStep(const QByteArray& line);
    // The regular step: show the reply, move on, show what is sent and send it.
    void showReplyThenSend(const QString& reply, qint32 nextStep, const QString& shown, const QString& sent);
    void greeting(const QString& reply);
    void sendHelo();
    // What follows the login up to the count, in the order it goes out: CAPA (unless the lists
    // are known), STAT and, for a check, UIDL where listed.
    QByteArrayList commandsAfterLogin() const;
    void setPipelined(const std::optional<Capabilities>& afterLogin);
    void heloReply(const QString& reply);
    void loggedIn(const QString& reply);
    void capaReply(const QString& reply);
    void sendStat();
    void statReply(const QString& reply);
    // A clean of chosen messages: the list is read, then the window chooses.
    void readList();
    void listRead();
    void deleteAgain();
    void deleteChosen(const MessageSet& numbers);
    // The whole mailbox but the messages listed under the request's leaveOut ids.
    void deleteAllBut(const std::vector<quint64>& ids);
    // Whether the deletions may begin, as the request says; false when the clean has ended.
    bool goAhead();
    void quitReply(const QString& reply);
    // The user goes out in HELO and USER: a line break in it would smuggle a command of its own.
    bool refuseUnsafeUser();
    void unexpectedReply(const QString& reply);
    void lineTooLong();

    CleanRun& run_;
    CapabilityList capabilities_{run_}; // before the login and after it
    SecureStart secure_{run_, capabilities_, [this] { sendHelo(); }};
    std::unique_ptr<LoginMethod> login_; // the current clean's, from HELO's reply on
    Deletions deletions_{run_};
    MailboxCheck check_{run_};
    MessageListing listing_{run_};
    bool inStep_ = false;
    // The login and the commands after it up to the count went out in one write (LoginChoice.h):
    // the steps show what they would have sent.
    bool sentAhead_ = false;
};

} // namespace plsr
