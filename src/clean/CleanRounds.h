#pragma once
// A clean as a run of sessions. A server's "+" to QUIT says it removed what it was told to, but
// some servers ignore DELE, others show a mailbox in parts: so, unless the request says
// Rounds=off, a confirmed clean is followed by a check (a new login, STAT, UIDL where listed),
// and what the check still finds is deleted in a new session, a round, followed by its own check,
// until a check finds the mailbox empty. This is the one place that decides what follows a
// session's ending (a check, a round, or the end) and which box ends the clean; whoever runs the
// sessions (CleanSession) starts what it is told to. A rule for waiting before a login, or for
// a limit on the deletions of a session, is one more case in after().
//
// A clean of chosen messages goes by the messages' unique ids: a check confirms that the chosen
// ones are gone (not that the mailbox is empty), and a later batch deletes only chosen ones,
// found again by their ids in its own session, so that no message is deleted by a number that
// now means another one. A server that lists no ids gets one session only, unchecked.

#include "clean/BoxTexts.h"
#include "clean/CleanOutcome.h"
#include "clean/CleanRequest.h"
#include "clean/UidlHashes.h"

#include <optional>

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

    enum class Next {
        Session, // start a session with request()
        Wait,    // wait waitSeconds(), then start a session with request()
        End,     // the clean is over: outcome(), and box() when the rounds show it
    };

    // A clean starts with `request`; its first session is round 1.
    void begin(const CleanRequest& request);
    // The request of the session to start next.
    const CleanRequest& request() const { return next_; }
    // Whether the clean goes on past this ending of the current session, or the box that ends
    // it is the rounds' own: asked before the ending shows anything.
    bool holds(const CleanOutcome& o) const;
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

    bool inRounds() const;
    // A login refused as busy in a session after the first: the first one's boxes stand as they are.
    bool laterLoginRefused(const CleanOutcome& o) const;
    Next afterLoginRefused(const CleanOutcome& o);
    // A round of a batch that left messages in the mailbox.
    bool leftBehind(const CleanOutcome& round) const;
    // A round whose link was lost (or QUIT refused) after earlier rounds were confirmed.
    bool lostAfterConfirmed(const CleanOutcome& round) const;
    // Another round after `last`, `left` messages to go; or the end, after MaxRounds.
    Next nextRound(const CleanOutcome& last, qint32 left);
    Next endLost(const CleanOutcome& round);
    Next startCheck(const CleanOutcome& round);
    Next afterCheck(const CleanOutcome& check);
    // How many messages of those confirmed deleted the check still shows.
    qint32 keptIn(const CleanOutcome& check) const;
    // Ends with the session's own ending (its box already shown).
    Next endAs(const CleanOutcome& o);
    // Ends with a box of the rounds.
    Next endWith(const CleanOutcome& last, CleanEnd end, const BoxText& box, const QString& text);
    CleanOutcome totals(CleanOutcome o) const;
    bool holdsChosen(const CleanOutcome& o) const;
    Next afterChosen(const CleanOutcome& o);
    Next afterChosenCheck(const CleanOutcome& check);
    // The chosen messages not yet confirmed removed.
    QStringList chosenLeft() const;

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
    qint32 confirmed_ = 0; // marked in rounds whose QUIT the server accepted
    qint32 kept_ = 0;
    // The ids the last check listed: what the next round deletes.
    std::optional<UidlHashes> lastListed_;
    // The ids of every message a confirmed round deleted.
    UidlHashes deleted_;
    CleanOutcome outcome_;
    const BoxText* box_ = nullptr;
    // A clean of chosen messages: the rows chosen in its first session, and of those the ones a
    // confirmed session removed.
    MessageList chosen_;
    MessageList removed_;
    // The busy refusals of the session being tried again.
    qint32 retries_ = 0;
    qint32 wait_ = 0;
    // The delay between logins that the server listed last, if it listed one.
    std::optional<qint32> loginDelay_;
};

} // namespace plsr
