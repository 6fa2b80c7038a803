#pragma once
// The IMAP dialogue that empties a folder: the greeting, CAPABILITY, TLS (from the first byte, or
// STARTTLS), the login (LOGIN, or AUTHENTICATE PLAIN, XOAUTH2 or OAUTHBEARER), SELECT with its
// UIDVALIDITY and UID SEARCH for the messages there now (both in the login's write when the login
// takes one line), the go-ahead, then chunks of UID STORE +FLAGS.SILENT (\Deleted), pipelined,
// and once every STORE is answered UID EXPUNGE of what they marked, and LOGOUT.
// Without UIDPLUS a plain EXPUNGE removes every message marked \Deleted, whoever marked it: it goes
// only once UID SEARCH DELETED finds no message marked but ours, else our marks are taken back
// and nothing is deleted. Messages are named by UID only, never by their number, so that mail
// arriving during the clean, or removed by another client, never makes another message go. A
// deletion takes effect with its expunge's "OK" and only after the go-ahead. Every way out goes
// through CleanRun::end() as for POP3, with the same outcomes and boxes.

#include "clean/CleanRun.h"
#include "clean/imap/ImapFramer.h"
#include "clean/imap/ImapResponse.h"
#include "clean/imap/ImapUidSet.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <deque>
#include <vector>

namespace plsr {

class ImapDialogue {
public:
    // Commands in flight at most while deleting: the STOREs of the chunks ahead, then the
    // expunges once every STORE is answered.
    static constexpr qint32 PipelineCommands = 16;
    // A FETCH or MOVE names at most this many UIDs: each is answered message by message.
    static constexpr std::size_t ChunkUids = 1000;
    // A STORE or expunge names its UIDs as runs ("1:100000"): what bounds the command is the
    // length of its set, kept within the 8,000 octets a server is asked to take on one line
    // (RFC 7162, section 4), and its number of runs.
    static constexpr std::size_t SetRuns = 1000;
    static constexpr std::size_t SetOctets = 7900;
    // "[THROTTLED]", to any command: it goes again after a wait that doubles, this many times a
    // clean; the commands pipelined behind it that needed its answer go again with it.
    static constexpr int MaxThrottleRetries = 5;
    static constexpr int ThrottleFirstWaitSeconds = 1;
    static constexpr int ThrottleMostWaitSeconds = 30;

    explicit ImapDialogue(CleanRun& run) : run_(run), framer_(run.imapFramer) {}

    // The wait before a throttled chunk goes again, after `retries` earlier ones in this clean;
    // none once MaxThrottleRetries are spent.
    static std::optional<int> throttleWaitSeconds(int retries);

    void onConnected();
    void onSecured();
    void onRead();
    void onServerClosed();

private:
    enum class Command {
        Capability,
        CapabilityLoggedIn, // the list once the user is known, when the login's answer lacked it
        StartTls,
        Login,
        Authenticate,
        Select,
        Search,
        SearchCandidates, // the filter's UID SEARCH: the messages it could choose
        Fetch,
        List,
        Store,
        Expunge,
        SearchDeleted, // without UIDPLUS: which messages a plain EXPUNGE would remove
        ExpungeAll,
        Unflag,
        Move,
        SelectTrash,
        Logout,
    };
    enum class Stage { Expunge, MoveToTrash };
    struct Sent {
        QByteArray tag;
        Command command;
        std::size_t chunk = 0; // Store, Move and Expunge: which chunk
        int deadlineMs = ReplyDeadlineMs;
        QByteArray line;        // without its tag: what goes again after "[THROTTLED]"
        bool follows = false;   // sent in one write behind the command before it, needing its "OK"
        bool discard = false;   // sent again after a wait: this answer is no longer awaited
        QByteArray saslInitial; // AUTHENTICATE without SASL-IR: the response its "+" asks for
    };
    enum class Phase { Idle, TlsFirst, Greeting, Commands, StartTlsHandshake };

    bool current() const { return run_.running() && run_.isCurrent(ticket_); }
    bool tlsFirst() const;
    // Sends one command line (its CR LF added); `shown` goes to the status line.
    void send(Command command, const QByteArray& line, const QString& shown, std::size_t chunk = 0,
              int deadlineMs = 0);
    int replyDeadline() const { return run_.replyDeadline(); }
    // The wait for the reply at the head of the pipeline: a search's answer grows with the folder.
    int deadlineOf(const Sent& s) const;
    void expectFront();
    void takeResponses();
    void response(const QByteArray& bytes);
    void greeting(const ImapResponse& r);
    void untagged(const ImapResponse& r);
    void tagged(const ImapResponse& r, const Sent& sent);
    void continuation(const ImapResponse& r);

    // The steps, in order.
    void capabilitiesKnown();
    void startTls();
    void login();
    void loggedIn(const ImapResponse& r);
    // SELECT and UID SEARCH ALL, in `batch` behind the login when `behindLogin`.
    void select(QByteArray& batch, bool behindLogin);
    void selected(const ImapResponse& r);
    void searchAnswered();
    void searched();
    // A clean of chosen messages: the list is read (UID FETCH), then the window chooses.
    void readList();
    // The filter as a UID SEARCH right behind UID SEARCH ALL, where the server can narrow the list.
    void searchCandidates();
    void sendCandidateSearch();
    // Whether the list waits for that search's answer; sends it now if it could not go before.
    bool candidatesAwaited();
    bool awaitingCandidates() const;
    // Whether an untagged SEARCH now answers the filter's search rather than UID SEARCH ALL.
    bool candidatesAnswerFirst() const;
    void candidateFound(const ImapResponse& r);
    void candidatesSearched(const ImapResponse& r);
    // A literal of the search was accepted ("+"): its next piece goes.
    void sendSearchPiece();
    void fetchList();
    void sendFetches();
    void fetched(const ImapResponse& r);
    void listRead();
    // A later session: every chosen message found again as it was, else none is deleted.
    void deleteProvenChosen();
    void deleteUids();
    void startStage(Stage stage);
    // While a wait after "[THROTTLED]" runs, a command is held and goes when the wait is over.
    void queue(QByteArray& batch, Command command, const QByteArray& line, std::size_t chunk, int deadlineMs,
               bool follows = false);
    void queue(QByteArray& batch, Sent s);
    void flush(const QByteArray& batch);
    void appendChunk(QByteArray& batch, std::size_t index);
    void sendChunks();
    void chunkAnswered(const ImapResponse& r, const Sent& sent);
    // With UIDPLUS, once every STORE is answered: UID EXPUNGE of what was marked, runs joined.
    void startExpunges();
    void sendExpunges();
    void expungeAnswered(const ImapResponse& r, const Sent& sent);
    // The chunks or pipelined steps under way take up sending again after a wait.
    void resume();
    // "[THROTTLED]": the command, and those behind it that needed it, go again after a wait;
    // false once the retries are spent.
    bool backOff(const Sent& sent, std::size_t behind);
    // Without UIDPLUS, once every chunk's STORE is answered: the marked messages are asked for,
    // then expunged if they are all ours, else our marks are taken back.
    bool marksAwaitTheExpunge() const;
    void searchDeleted();
    void deletedSearched(const ImapResponse& r);
    void expungedAll(const ImapResponse& r);
    void takeBackOurMarks();
    void sendUnflags();
    void unflagAnswered();
    // The row's number of a UID of the folder being deleted from; 0 when none is kept.
    qint32 numberOf(quint32 uid) const;
    void noteNumbers(std::size_t first, std::size_t count, bool marked);
    // The counts so far into the outcome, for whatever ends the clean.
    void tellCounts();
    // Gmail: the Trash folder from LIST, and the moved messages expunged there.
    void folderListed(const ImapResponse& r);
    void trashListed(const ImapResponse& r);
    void trashSelected(const ImapResponse& r);
    // Says goodbye; once the expunges are confirmed, ends the clean without waiting for the answer.
    void logout();

    bool listed(QByteArrayView capability) const;
    void takeCapabilities(const QByteArrayList& list);
    void endAs(CleanEnd end, const ImapResponse* r = nullptr, const BoxText* box = nullptr);
    void unexpected(const ImapResponse* r, const QByteArray& raw = QByteArray());
    void overlong();

    CleanRun& run_;
    CleanRun::Ticket ticket_ = 0;
    Phase phase_ = Phase::Idle;
    ImapFramer& framer_; // the run's, emptied with every end of the clean
    std::deque<Sent> sent_;
    quint32 nextTag_ = 0;
    bool inStep_ = false;

    QByteArrayList capabilities_; // upper-cased; empty until known
    bool capabilitiesFresh_ = false;
    bool secured_ = false;
    bool loggedIn_ = false;
    bool saslToken_ = false; // an OAuth2 login under way, its challenge answered once
    QByteArray saslInitial_; // AUTHENTICATE's response when the server asks with "+"
    bool challengeAnswered_ = false;

    std::optional<quint32> uidValidity_;
    quint32 exists_ = 0;
    std::vector<quint32> uids_; // UID SEARCH's answer, sorted
    struct Chunk {
        std::size_t first = 0;
        std::size_t count = 0;
        bool stored = false;
        bool throttled = false;
    };
    MessageList rows_; // the list for a choice, in UID order
    std::vector<UidChunk> fetches_;
    std::size_t nextFetch_ = 0;
    std::size_t fetchesDone_ = 0;
    bool listing_ = false;
    // The UIDs the filter's search found, sorted, of those in uids_; narrowed_: only these are read.
    std::vector<quint32> candidates_;
    bool narrowed_ = false;
    enum class CandidateSearch { None, Sent, Answered };
    CandidateSearch candidateSearch_ = CandidateSearch::None;
    bool listWanted_ = false; // the list waits for the filter's search
    bool allFound_ = false;   // UID SEARCH ALL's untagged SEARCH has come
    bool candidatesTried_ = false;
    QByteArrayList searchPieces_; // the search's pieces still to send, each after a "+"
    bool provingChosen_ = false;
    std::vector<Chunk> chunks_;
    std::size_t nextChunk_ = 0;
    std::size_t chunksDone_ = 0;
    std::vector<Chunk> expunges_; // with UIDPLUS: runs of uids_ whose STOREs were answered "OK"
    std::size_t nextExpunge_ = 0;
    std::size_t expungesDone_ = 0;
    bool searchDone_ = false;   // UID SEARCH ALL answered, the capabilities after the login awaited
    bool folderOpen_ = false;   // SELECT answered "OK" with a UIDVALIDITY, not read-only
    bool selectQueued_ = false; // SELECT and UID SEARCH ALL went behind the login
    qint32 marked_ = 0;
    qint32 refused_ = 0;
    qint32 expungedSeen_ = 0;
    bool deleting_ = false;
    bool expungesConfirmed_ = false;
    bool logoutUnanswered_ = false; // the clean ended with LOGOUT sent, its answer not waited for
    qint32 total_ = 0;
    Stage stage_ = Stage::Expunge;
    QByteArray trash_;
    std::vector<std::pair<quint32, qint32>> trashPairs_; // a moved message's Trash UID and its row's number
    // The rows' numbers beside uids_, for a choice; empty for the whole folder.
    std::vector<qint32> numbers_;
    QList<qint32> markedNos_;
    QList<qint32> refusedNos_;
    quint32 trashValidity_ = 0;
    QByteArrayList copyUid_;
    int throttleRetries_ = 0;
    bool throttled_ = false;
    std::vector<Sent> held_; // the throttled command and what waits behind it, in order
    // Without UIDPLUS: the UIDs whose STORE was answered "OK", sorted; the chunks they go back in.
    std::vector<quint32> ours_;
    bool othersMarked_ = false;
    std::vector<UidChunk> unflags_;
    std::size_t nextUnflag_ = 0;
    std::size_t unflagsDone_ = 0;
    QByteArray searchRefusal_; // UID SEARCH DELETED refused: the clean ends on this reply
    QObject waits_;            // the wait after "[THROTTLED]" goes with the dialogue, never past it
    QByteArray lastText_;
};

// The first line of a response, as the status line shows it.
QString imapShownLine(const QByteArray& raw);

// A string as an IMAP quoted string: quotes and backslashes escaped.
QByteArray imapQuoted(const QByteArray& text);

} // namespace plsr
