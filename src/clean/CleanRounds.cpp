#include "clean/CleanRounds.h"

#include "clean/ProviderTable.h"
#include "platform/core/TextRules.h"

#include <QHash>

namespace plsr {

void CleanRounds::begin(const CleanRequest& request) {
    *this = CleanRounds();
    first_ = request;
    next_ = request;
    kind_ = Kind::Round;
    round_ = 1;
    // A provider known to allow one login so often (web.de: every 15 minutes) says so in no CAPA.
    if (request.server && request.server->provider && request.server->provider->loginDelay > 0)
        loginDelay_ = request.server->provider->loginDelay;
}

bool CleanRounds::inRounds() const {
    return first_.rounds == RoundsMode::Auto && first_.plan == CleanPlan::DeleteAll;
}

bool CleanRounds::laterLoginRefused(const CleanOutcome& o) const {
    return inRounds() && (round_ > 1 || kind_ == Kind::Check) &&
           (o.end == CleanEnd::MailboxInUse || o.end == CleanEnd::LoginDelay);
}

bool CleanRounds::leftBehind(const CleanOutcome& round) const {
    return first_.batchSize > 0 && first_.plan == CleanPlan::DeleteAll && round.count > round.marked;
}

bool CleanRounds::lostAfterConfirmed(const CleanOutcome& round) const {
    // What this round marked is undone, what earlier rounds removed is not: the box says both.
    return confirmed_ > 0 &&
           (round.end == CleanEnd::DeletionNotConfirmed || (round.connectionLost && round.marked > 0));
}

bool CleanRounds::holds(const CleanOutcome& o) const {
    if (first_.plan == CleanPlan::Select)
        return holdsChosen(o);
    if (kind_ == Kind::Round && lostAfterConfirmed(o))
        return true;
    // A round with refusals ends as it is: what the server refuses now it refuses next time.
    const bool confirmedRound =
        kind_ == Kind::Round && o.end == CleanEnd::Deleted && o.quitConfirmed && o.refused == 0 && o.marked > 0;
    // A batch's messages are removed for good once QUIT is accepted: the next batch follows,
    // checked or not.
    if (confirmedRound && leftBehind(o))
        return true;
    if (!inRounds())
        return false;
    if (laterLoginRefused(o))
        return true;
    if (kind_ == Kind::Check)
        return o.end == CleanEnd::Counted;
    if (o.end == CleanEnd::Deleted)
        return confirmedRound;
    // A later round's STAT finds the mailbox empty: as good as a check.
    return o.end == CleanEnd::AlreadyEmpty && round_ > 1;
}

CleanRounds::Next CleanRounds::after(const CleanOutcome& o) {
    if (first_.plan == CleanPlan::Select)
        return afterChosen(o);
    // This user's delay, listed after the login, before the one listed for every user.
    for (const auto& listed : {o.capabilities.afterLogin, o.capabilities.beforeLogin}) {
        if (listed && listed->loginDelay) {
            loginDelay_ = listed->loginDelay->seconds;
            break;
        }
    }
    if (laterLoginRefused(o))
        return afterLoginRefused(o);
    retries_ = 0;
    const bool held = holds(o);
    if (kind_ == Kind::Check)
        return held ? afterCheck(o) : endAs(o);
    if (round_ == 1) {
        firstCount_ = o.count;
        firstBytes_ = o.bytes;
        firstCapabilities_ = o.capabilities;
    }
    marked_ += o.marked;
    refused_ += o.refused;
    if (o.quitConfirmed)
        confirmed_ += o.marked;
    if (!held)
        return endAs(o);
    if (o.end == CleanEnd::AlreadyEmpty)
        return endWith(o, CleanEnd::Deleted, box::AllDeleted, box::AllDeleted.toString());
    if (o.end != CleanEnd::Deleted)
        return endLost(o);
    if (leftBehind(o))
        return nextRound(o, o.count - o.marked);
    return startCheck(o);
}

CleanRounds::Next CleanRounds::afterLoginRefused(const CleanOutcome& o) {
    // Right after a QUIT is just when a phone polling the same mailbox, or the server's own
    // limit on logins, says no: worth waiting for, but not for ever. The same session is tried again.
    if (++retries_ <= MaxLoginRetries) {
        wait_ = o.end == CleanEnd::MailboxInUse ? InUseWaitSeconds : loginDelay_.value_or(LoginDelayWaitSeconds);
        return Next::Wait;
    }
    const BoxText& shown = o.end == CleanEnd::MailboxInUse ? box::MailboxInUse : box::LoginDelay;
    const QString removed = QString::fromLatin1(box::RemovedForCertain).arg(intToStr(confirmed_ - kept_));
    return endWith(o, o.end, shown, shown.toString().arg(o.serverReply) + u'\n' + removed);
}

CleanRounds::Next CleanRounds::startCheck(const CleanOutcome& round) {
    roundCount_ = round.count;
    roundBytes_ = round.bytes;
    // This round deleted every message the check before it listed (and any that came since).
    if (lastListed_)
        deleted_.merge(*lastListed_);
    kind_ = Kind::Check;
    next_ = first_;
    next_.plan = CleanPlan::Check;
    next_.round = 1;
    return Next::Session;
}

qint32 CleanRounds::keptIn(const CleanOutcome& check) const {
    // By their ids where the server lists them: new mail is no sign of a server that keeps what it
    // deletes. The first round's ids are not known (it lists none, as a single session), so the
    // first check only learns the ids that the second round deletes.
    if (check.listed)
        return qint32(check.listed->countIn(deleted_));
    // Without ids, the mailbox as the round found it, unchanged to the byte, is the same messages.
    return check.count == roundCount_ && check.bytes == roundBytes_ ? check.count : 0;
}

CleanRounds::Next CleanRounds::afterCheck(const CleanOutcome& check) {
    if (check.count == 0)
        return endWith(check, CleanEnd::Deleted, box::AllDeleted, box::AllDeleted.toString());
    kept_ = keptIn(check);
    if (kept_ > 0)
        return endWith(check, CleanEnd::MessagesKept, box::MessagesKept,
                       box::MessagesKept.toString().arg(intToStr(kept_)));
    if (round_ >= MaxRounds)
        return endWith(check, CleanEnd::NotEmptied, box::NotEmptied,
                       box::NotEmptied.toString().arg(intToStr(check.count), intToStr(round_)));
    lastListed_ = check.listed;
    return nextRound(check, check.count);
}

CleanRounds::Next CleanRounds::nextRound(const CleanOutcome& last, qint32 left) {
    if (round_ >= MaxRounds)
        return endWith(last, CleanEnd::NotEmptied, box::NotEmptied,
                       box::NotEmptied.toString().arg(intToStr(left), intToStr(round_)));
    ++round_;
    kind_ = Kind::Round;
    next_ = first_;
    next_.round = round_;
    // The user's go-ahead for the first round covers the rest: emptying the mailbox was asked.
    next_.confirmation = Confirmation::AlreadyConfirmed;
    return Next::Session;
}

CleanOutcome CleanRounds::totals(CleanOutcome o) const {
    if (round_ > 1 || kind_ == Kind::Check) {
        o.count = firstCount_;
        o.bytes = firstBytes_;
        o.marked = marked_;
        o.refused = refused_;
        o.capabilities = firstCapabilities_;
    }
    o.rounds = round_;
    o.kept = kept_;
    o.removed = confirmed_ - kept_;
    o.listed.reset();
    if (first_.plan == CleanPlan::Select)
        o.deletedMessages = removed_;
    return o;
}

CleanRounds::Next CleanRounds::endAs(const CleanOutcome& o) {
    outcome_ = totals(o);
    box_ = nullptr;
    return Next::End;
}

CleanRounds::Next CleanRounds::endWith(const CleanOutcome& last, CleanEnd end, const BoxText& box,
                                       const QString& text) {
    CleanOutcome o = totals(last);
    o.end = end;
    // The last round's QUIT was accepted; a check sends none.
    o.quitSent = true;
    o.quitConfirmed = true;
    o.boxText = text;
    outcome_ = o;
    box_ = &box;
    return Next::End;
}

CleanRounds::Next CleanRounds::endLost(const CleanOutcome& round) {
    CleanOutcome o = totals(round);
    o.end = CleanEnd::DeletionNotConfirmed;
    o.boxText = box::NotConfirmedAfterRounds.toString().arg(intToStr(o.removed));
    outcome_ = o;
    box_ = &box::NotConfirmedAfterRounds;
    return Next::End;
}

bool CleanRounds::holdsChosen(const CleanOutcome& o) const {
    if (kind_ == Kind::Check)
        return o.end == CleanEnd::Counted;
    if (lostAfterConfirmed(o))
        return true;
    // A later session went by the ids; one that found none of them left (gone, or no list this
    // time) still goes on to the check, which tells what was removed.
    const bool later = round_ > 1;
    const bool ids = later || (!o.deletedMessages.empty() && !o.deletedMessages.front().uidl.isEmpty());
    const bool confirmedRound =
        o.end == CleanEnd::Deleted && o.quitConfirmed && o.refused == 0 && (o.marked > 0 || later) && ids;
    const bool batchLeft = first_.batchSize > 0 && qsizetype(o.deletedMessages.size()) > o.marked;
    return confirmedRound && (first_.rounds == RoundsMode::Auto || batchLeft);
}

QStringList CleanRounds::chosenLeft() const {
    UidlHashes gone;
    for (const MessageSummary& row : removed_)
        gone.add(row.uidl.toLatin1());
    gone.finish();
    QStringList left;
    for (const MessageSummary& row : chosen_)
        if (!gone.contains(row.uidl.toLatin1()))
            left << row.uidl;
    return left;
}

CleanRounds::Next CleanRounds::afterChosen(const CleanOutcome& o) {
    retries_ = 0;
    const bool held = holdsChosen(o);
    if (kind_ == Kind::Check)
        return held ? afterChosenCheck(o) : endAs(o);
    if (round_ == 1) {
        firstCount_ = o.count;
        firstBytes_ = o.bytes;
        firstCapabilities_ = o.capabilities;
        chosen_ = o.deletedMessages;
    }
    marked_ += o.marked;
    refused_ += o.refused;
    if (o.quitConfirmed && o.end == CleanEnd::Deleted) {
        confirmed_ += o.marked;
        // A later session's rows carry its own numbers: the chosen row is found by its id.
        QHash<QString, const MessageSummary*> byId;
        for (const MessageSummary& row : chosen_)
            byId.insert(row.uidl, &row);
        for (const MessageSummary& row : o.deletedMessages) {
            if (!o.markedNumbers.contains(row.number))
                continue;
            const MessageSummary* first = round_ == 1 ? &row : byId.value(row.uidl);
            if (first)
                removed_.push_back(*first);
        }
    }
    if (!held)
        return endAs(o);
    if (o.end != CleanEnd::Deleted)
        return endLost(o);
    const QStringList left = chosenLeft();
    if (first_.batchSize > 0 && !left.isEmpty() && o.marked > 0) {
        if (round_ >= MaxRounds)
            return endWith(o, CleanEnd::NotEmptied, box::NotEmptied,
                           box::NotEmptied.toString().arg(intToStr(qint32(left.size())), intToStr(round_)));
        ++round_;
        next_ = first_;
        next_.round = round_;
        next_.chosenUidls = left;
        next_.confirmation = Confirmation::AlreadyConfirmed;
        return Next::Session;
    }
    kind_ = Kind::Check;
    next_ = first_;
    next_.plan = CleanPlan::Check;
    next_.round = 1;
    return Next::Session;
}

CleanRounds::Next CleanRounds::afterChosenCheck(const CleanOutcome& check) {
    if (check.listed) {
        MessageList gone;
        for (const MessageSummary& row : removed_)
            if (!check.listed->contains(row.uidl.toLatin1()))
                gone.push_back(row);
        kept_ = qint32(removed_.size() - gone.size());
        removed_ = std::move(gone);
    }
    if (kept_ > 0)
        return endWith(check, CleanEnd::MessagesKept, box::MessagesKept,
                       box::MessagesKept.toString().arg(intToStr(kept_)));
    return endWith(check, CleanEnd::Deleted, box::ChosenDeleted,
                   box::ChosenDeleted.toString().arg(intToStr(qint32(removed_.size()))));
}

void CleanRounds::abandonBetween() {
    CleanOutcome o;
    o.end = CleanEnd::Abandoned;
    outcome_ = totals(o);
    box_ = nullptr;
}

} // namespace plsr
