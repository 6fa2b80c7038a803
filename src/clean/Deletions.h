#pragma once
// The DELE commands of a clean and the QUIT after them. One at a time, or, where the server lists
// PIPELINING after the login (RFC 2449), a window of them unanswered at once: the replies come in
// the order of the commands, so the k-th reply answers the k-th DELE sent. QUIT goes out only
// after the reply to the last DELE.
//
// The window sized by the link. Over a link with a round trip of RTT, a window of W commands
// carries at most W / RTT deletions a second, whatever the server's speed: a window that had to
// grow round trip by round trip would spend most of a large clean's round trips growing. So the
// first write already holds every DELE of the plan, up to MaxWindow, the commands that fit in
// MaxUnansweredBytes: 246,723 commands carry 2.4 million deletions a second at 100 ms, past what
// a server removes, so even a million messages take a handful of round trips.
//
// Why that cap keeps both sides from waiting on each other. Unanswered commands wait in the
// server's receive buffer, and past it in ours, until the server reads them; a server stops
// reading when the replies it has written are not read (Dovecot: at about 2.9 MB unread). Our
// socket reads up to a full window of replies at the regular size even while a step keeps the
// dialogue busy (see InputLimit.h), so the server's replies never back up on our side: it keeps
// reading, and what waits in the buffers is at most the cap. Our sends never block: what the
// kernel does not take waits in the socket's own buffer, 4 MiB at the most. A full window costs
// nothing but those buffered bytes.
//
// The plan: every message STAT counted, or the numbers the front end chose, in ascending order,
// at most a batch of them where the request limits a session; the outcome says of every number
// sent whether the server marked or refused it.
//
// Downloading. Some servers act only on messages fetched with RETR, so with the request's
// `download` each DELE n follows a RETR n, in the same window: the replies come in the order
// of the commands, RETR's multi-line one, then DELE's. The window then counts RETR and DELE alike:
// each is a short command whose reply our side reads as it comes, content included. The content is passed
// over as it arrives, nothing of it kept; a message is not larger than the whole mailbox as STAT counted it,
// so a reply that goes on past that (twice it, for servers that count bare line ends, and a margin) is no
// message and ends the clean as an unexpected reply.

#include "clean/CleanRun.h"
#include "clean/CommandWindow.h"
#include "clean/MessageSet.h"
#include "clean/MultiLineReply.h"

#include <QString>
#include <optional>

namespace plsr {

class Deletions {
public:
    static constexpr qsizetype LongestDele = CommandWindow::LongestCommand;
    static constexpr qsizetype MaxUnansweredBytes = CommandWindow::MaxUnansweredBytes;
    static constexpr qint32 MaxWindow = CommandWindow::Max;

    explicit Deletions(CleanRun& run) : run_(run) {}

    // Whether DELE may go out in windows of up to MaxWindow, or one at a time.
    void setPipelined(bool pipelined) { window_.setPipelined(pipelined); }
    // How many DELE may be unanswered now.
    qint32 window() const { return window_.size(); }
    // The numbers to delete, of those STAT counts; none given: all of them.
    void setNumbers(std::optional<MessageSet> numbers) { chosen_ = std::move(numbers); }
    // Each message fetched with RETR before its DELE.
    void setDownload(bool download) { download_ = download; }
    // The most DELE of this session; 0: no limit.
    void setBatchSize(qint32 size) { batchSize_ = size; }
    // While the front end asks the user whether to stop, nothing more goes out (no RETR, no DELE,
    // no QUIT); the replies to what is out already are still taken. The pause outlasts a session,
    // so that a later one of the same clean starts paused; unpaused, the deletions go on where
    // they stood.
    void setPaused(bool paused);

    // STAT has counted the messages (at least one) and the go-ahead is given: the first DELE go out.
    void start();
    // The reply to the oldest RETR or DELE outstanding.
    void onReply(const QByteArray& reply);
    // A message's content is on its way: takeContent() passes it over.
    bool takingContent() const { return takingContent_; }
    // Passes over what the framer holds of the content; once it is complete, the next commands.
    MultiLineReply::Progress takeContent();

private:
    // Sends as many DELE as the window has room for, in one write.
    void refill();
    void sendQuit();
    void onRetrReply(const QByteArray& reply);
    void onDeleReply(const QByteArray& reply);
    // After a reply: the next commands, unless more replies wait to be taken first.
    void refillWhenIdle();
    qint32 commandsPerMessage() const { return download_ ? 2 : 1; }

    CleanRun& run_;
    CommandWindow window_{run_};
    std::optional<MessageSet> chosen_;
    bool download_ = false;
    qint32 batchSize_ = 0;
    MultiLineReply content_;
    bool takingContent_ = false;
    bool paused_ = false;
    bool quitDue_ = false; // every reply is in, and QUIT waits for the pause to end
    // RETR n gone out, DELE n not yet: the next command to send is that DELE.
    qint32 retrievedNotDeleted_ = 0;
    bool retrReplyNext_ = false; // the oldest reply outstanding answers a RETR
    qint32 answeringNo_ = 0;     // the message of the replies being taken
    MessageSet plan_;
    MessageSet::Walk sending_{plan_};
    MessageSet::Walk answering_{plan_};
    qint64 planned_ = 0;
    qint64 sent_ = 0; // commands
};

} // namespace plsr
