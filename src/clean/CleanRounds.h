#pragma once
// A clean as a run of sessions. A server's "+" to QUIT says it removed what it was told to, but
// some servers ignore DELE, others show a mailbox in parts, others remove a moment after their
// "+": so, unless the request says Rounds=off, a confirmed clean is followed by a check (a new
// login, STAT, UIDL where listed), and what the check still finds is deleted in a new session, a
// round, followed by its own check, until a check finds nothing left to delete. A request with a
// batch size runs as many sessions as its batches need, with Rounds=off too.
//
// This is the one place that decides what follows a session's ending (a check, a batch, a wait,
// or the end), which box ends the clean and what it counts, for both targets of a clean: the whole
// mailbox, or the messages chosen from its list (found again in later sessions by their identity,
// MessageIdentity.h). Whoever runs the sessions (CleanSession) starts what it is told to.
//
// What is counted: a message is removed once a session that sent its DELE had its QUIT accepted,
// and only once over all sessions; a later session never sends DELE for it again. A check that
// still shows such messages looks again after short waits before it calls the server a keeper.
// A later session that fails keeps its own box and adds what was removed for certain.

#include "clean/BoxTexts.h"
#include "clean/CleanOutcome.h"
#include "clean/CleanRequest.h"
#include "clean/MessageIdentity.h"
#include "clean/UidlHashes.h"

#include <QList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace plsr {

class CleanRounds {
public:
    // A clean always ends: a server that never empties is left after this many rounds.
    static constexpr qint32 MaxRounds = 1000;
    // A later login refused as busy ("[IN-USE]", "[LOGIN-DELAY]") is tried again this many times.
    static constexpr qint32 MaxLoginRetries = 3;
    // How long to wait before trying again: [IN-USE], and [LOGIN-DELAY] when CAPA listed no delay.
    static constexpr qint32 InUseWaitSeconds = 30;
    static constexpr qint32 LoginDelayWaitSeconds = 300;
    // A listed delay between logins is waited out (plus a second, for the server's own rounding)
    // up to this long; a longer one ends the clean at once.
    static constexpr qint32 LongestLoginDelaySeconds = 15 * 60;
    // A check that still shows messages a confirmed session removed (a server that removes them
    // a moment after its "+") looks again after each of these waits before it believes it.
    static constexpr std::array<qint32, 3> LookAgainSeconds{1, 2, 4};

    enum class Next {
        Session, // start a session with request()
        Wait,    // wait waitSeconds(), then start a session with request()
        End,     // the clean is over: outcome(), and box() when the rounds show it
    };

    // A clean starts with `request`; its first session is round 1.
    void begin(const CleanRequest& request);
    // The request of the session to start next.
    const CleanRequest& request() const { return next_; }
    // Whether the clean goes on past this ending of the current session, or the box that ends it
    // is the rounds' own: asked before the ending shows anything. The same decision as after().
    bool holds(const CleanOutcome& o) const;
    // Whether this ending of the current session is followed by another session at once, with no
    // wait: the same decision as after().
    bool followsAtOnce(const CleanOutcome& o) const;
    // The current session ended as `o`.
    Next after(const CleanOutcome& o);
    // Before the session that Next::Wait holds back.
    qint32 waitSeconds() const { return wait_; }
    // The front end gave up while no session was under way.
    void abandonBetween();

    // Once the clean is over.
    const CleanOutcome& outcome() const { return outcome_; }
    // The box the rounds show (its text in outcome().boxText); none when the last session showed
    // its own, or none was due.
    const BoxText* box() const { return box_; }

    // DELE answered in the rounds that have ended, for a progress fill over all of them.
    qint32 answeredBefore() const { return marked_ + refused_; }

private:
    enum class Kind { Round, Check };
    // Where a chosen message's id is in chosen_: sorted by the id's hash, kept in halves so that
    // an entry takes 12 bytes, not 16.
    struct IdAt {
        IdAt(quint64 hash, qint32 place) : high(quint32(hash >> 32)), low(quint32(hash)), at(place) {}
        quint32 high = 0;
        quint32 low = 0;
        qint32 at = 0;
        friend bool operator<(const IdAt& a, const IdAt& b) {
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        }
    };

    bool chosenTarget() const { return first_.plan == CleanPlan::Select; }
    bool laterSession() const { return round_ > 1 || kind_ == Kind::Check; }
    bool checks() const;
    // What a listed (or refused) delay asks before the next login, in seconds.
    void noteLoginDelay(const CleanOutcome& o);

    Next afterRound(const CleanOutcome& o);
    Next afterCheck(const CleanOutcome& check);
    Next afterBusy(const CleanOutcome& o);
    // What follows a confirmed session that leaves nothing to this target's batches.
    Next whenDone(const CleanOutcome& last);
    // A check, or a later session's STAT, says what is left: the end.
    Next endChecked(const CleanOutcome& last);
    // The next session, after the delay the server asks between logins, if any.
    Next login(const CleanOutcome& last);
    Next nextRound(const CleanOutcome& last, qint32 left);
    Next startCheck(const CleanOutcome& round);
    Next lookAgain(const CleanOutcome& check);

    void takeChosen(const CleanOutcome& first);
    // A confirmed session's deletions, counted once over all sessions.
    void markRemoved(const CleanOutcome& session);
    void markRemovedIds(const CleanOutcome& session);
    // The chosen message listed under `uidl`; -1: none.
    qint32 chosenWithId(QByteArrayView uidl) const;
    qint32 removedChosen() const;
    qint32 chosenLeft() const { return qint32(chosen_.size()) - removedChosen(); }
    MessageIdentities chosenToDelete() const;
    // How many of the messages confirmed deleted the check still shows.
    qint32 keptIn(const CleanOutcome& check) const;
    bool sameAsLastLook(const CleanOutcome& check) const;

    // Ends with the session's own ending (its box already shown).
    Next endAs(const CleanOutcome& o);
    // Ends with a box of the rounds.
    Next endWith(const CleanOutcome& last, CleanEnd end, const BoxText& box, const QString& text);
    // A later session's own box, with what was removed for certain after it.
    Next endFailed(const CleanOutcome& o);
    Next endLost(const CleanOutcome& round);
    Next endChosenLeft(const CleanOutcome& last);
    Next endLoginDelayTooLong(const CleanOutcome& last, qint32 seconds);
    QString removedLine() const;
    CleanOutcome totals(CleanOutcome o) const;
    // A chosen clean that kept rows: those of the messages removed for certain.
    MessageList removedRows() const;
    // A box's text as the rounds end with it: where the removed messages went through a Trash
    // folder first (Gmail), a line says that they are gone from there too.
    static QString withEmptiedFolder(QString text, const CleanOutcome& totals);

    CleanRequest first_;
    CleanRequest next_;
    Kind kind_ = Kind::Round;
    qint32 round_ = 0;
    qint32 firstCount_ = 0;
    qint64 firstBytes_ = 0;
    ServerCapabilities firstCapabilities_;
    // The round that ended last, as its STAT found the mailbox.
    qint32 roundCount_ = 0;
    qint64 roundBytes_ = 0;
    qint32 marked_ = 0;
    qint32 refused_ = 0;
    // The whole mailbox: removed in rounds whose QUIT the server accepted, each id once where known.
    qint32 confirmed_ = 0;
    qint32 kept_ = 0;
    // The folder a confirmed session expunged the removed messages from after moving them there
    // (Gmail's Trash); a check, which deletes nothing, does not name it.
    QString emptiedFolder_;
    // The ids the last check listed: what the next round deletes.
    std::optional<UidlHashes> lastListed_;
    // The ids of every message a confirmed round deleted, when they are known: what later batches
    // leave out.
    UidlHashes deleted_;
    bool deletedIdsKnown_ = false;
    // The check before this one, while a check looks again.
    qint32 looks_ = 0;
    std::optional<UidlHashes> lastLookIds_;
    qint32 lastLookCount_ = 0;
    qint64 lastLookBytes_ = 0;
    CleanOutcome outcome_;
    const BoxText* box_ = nullptr;
    // A clean of chosen messages: each one's identity (all a later session needs: about a hundred
    // bytes a message), whether a confirmed session removed it, and its row as the first session
    // listed it, kept only where the request wants the shown fields at the end (a deletion log),
    // shared with the copies holds() makes.
    MessageIdentities chosen_;
    std::vector<bool> removed_;
    std::vector<IdAt> chosenById_;
    std::shared_ptr<const MessageList> chosenRows_;
    bool identitiesUsable_ = false;
    bool rowless_ =
        false; // chosen as the list was read: identities only, no rows (CleanRequest::choiceAsRead)
    // The busy refusals of the session being tried again.
    qint32 retries_ = 0;
    qint32 wait_ = 0;
    // The delay between logins that the server listed last, if it listed one.
    std::optional<qint32> loginDelay_;
};

} // namespace plsr
