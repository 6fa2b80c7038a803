#include "clean/CleanRounds.h"

#include "clean/ProviderTable.h"
#include "platform/core/TextRules.h"

#include <QHash>
#include <algorithm>

namespace plsr {
namespace {

bool busy(const CleanOutcome& o) {
    return o.end == CleanEnd::MailboxInUse || o.end == CleanEnd::LoginDelay;
}

bool confirmed(const CleanOutcome& o) {
    return o.end == CleanEnd::Deleted && o.quitConfirmed;
}

} // namespace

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

bool CleanRounds::checks() const {
    if (first_.rounds != RoundsMode::Auto)
        return false;
    // Chosen messages are checked by their ids; without them there is nothing to check by.
    return chosenTarget() ? identitiesUsable_ : first_.plan == CleanPlan::DeleteAll;
}

bool CleanRounds::holds(const CleanOutcome& o) const {
    // The same decision, made on a copy: whatever after() will do with this ending, holds() says.
    CleanRounds copy = *this;
    return copy.after(o) != Next::End || copy.box_ != nullptr;
}

bool CleanRounds::followsAtOnce(const CleanOutcome& o) const {
    // Without rounds or batches one session is the clean: no copy of a million identities to say so.
    if (first_.rounds != RoundsMode::Auto && first_.batchSize == 0)
        return false;
    CleanRounds copy = *this;
    return copy.after(o) == Next::Session;
}

void CleanRounds::noteLoginDelay(const CleanOutcome& o) {
    // This user's delay, listed after the login, before the one listed for every user.
    for (const auto& listed : {o.capabilities.afterLogin, o.capabilities.beforeLogin}) {
        if (listed && listed->loginDelay) {
            loginDelay_ = listed->loginDelay->seconds;
            return;
        }
    }
}

CleanRounds::Next CleanRounds::after(const CleanOutcome& o) {
    noteLoginDelay(o);
    if (laterSession() && busy(o))
        return afterBusy(o);
    retries_ = 0;
    return kind_ == Kind::Check ? afterCheck(o) : afterRound(o);
}

CleanRounds::Next CleanRounds::afterBusy(const CleanOutcome& o) {
    // Right after a QUIT is just when a phone polling the same mailbox, or the server's own
    // limit on logins, says no: worth waiting for, but not for ever. The same session is tried again.
    const qint32 delay = loginDelay_.value_or(LoginDelayWaitSeconds);
    if (o.end == CleanEnd::LoginDelay && delay > LongestLoginDelaySeconds)
        return endLoginDelayTooLong(o, delay);
    if (++retries_ <= MaxLoginRetries) {
        wait_ = o.end == CleanEnd::MailboxInUse ? InUseWaitSeconds : delay + 1;
        return Next::Wait;
    }
    const BoxText& shown = o.end == CleanEnd::MailboxInUse ? box::MailboxInUse : box::LoginDelay;
    return endWith(o, o.end, shown, shown.toString().arg(o.serverReply) + u'\n' + removedLine());
}

CleanRounds::Next CleanRounds::afterRound(const CleanOutcome& o) {
    if (round_ == 1) {
        firstCount_ = o.count;
        firstBytes_ = o.bytes;
        firstCapabilities_ = o.capabilities;
        if (chosenTarget())
            takeChosen(o);
    }
    marked_ += o.marked;
    refused_ += o.refused;
    if (confirmed(o))
        markRemoved(o);
    if (confirmed(o) && o.marked > 0 && !o.emptiedFolder.isEmpty())
        emptiedFolder_ = o.emptiedFolder;
    if (o.end == CleanEnd::IdentityChanged)
        return endChosenLeft(o);
    if (confirmed(o) && o.refused == 0) {
        // A batch's messages are removed for good once QUIT is accepted: the next batch follows,
        // checked or not.
        if (chosenTarget()) {
            const qsizetype sent = std::max(qsizetype(o.deletedMessages.size()), o.chosenIdentities.size());
            const bool batchLeft = first_.batchSize > 0 && identitiesUsable_ && o.marked > 0 &&
                                   sent > o.marked && chosenLeft() > 0;
            if (batchLeft)
                return nextRound(o, chosenLeft());
        } else if (first_.plan == CleanPlan::DeleteAll && first_.batchSize > 0 && o.marked > 0 &&
                   o.count - o.leftOut > o.marked) {
            return nextRound(o, o.count - o.leftOut - o.marked);
        }
        return whenDone(o);
    }
    // A later round's STAT finds the mailbox empty: as good as a check.
    if (o.end == CleanEnd::AlreadyEmpty && round_ > 1)
        return endChecked(o);
    // What this round marked is undone, what earlier rounds removed is not: the box says both.
    const bool lost = o.end == CleanEnd::DeletionNotConfirmed || (o.connectionLost && o.marked > 0);
    if (lost && (chosenTarget() ? removedChosen() : confirmed_) > 0)
        return endLost(o);
    if (round_ > 1)
        return endFailed(o);
    return endAs(o);
}

CleanRounds::Next CleanRounds::whenDone(const CleanOutcome& last) {
    if (checks())
        return startCheck(last);
    if (chosenTarget()) {
        if (chosenLeft() > 0)
            return endChosenLeft(last);
        const QString deleted = box::ChosenDeleted.toString().arg(intToStr(removedChosen()));
        // Without ids a check could not tell the chosen messages from the others: the user hears why
        // none followed.
        if (!identitiesUsable_ && (first_.rounds == RoundsMode::Auto || first_.batchSize > 0))
            return endWith(last, CleanEnd::Deleted, box::ChosenDeleted,
                           deleted + u'\n' + QString::fromLatin1(box::NoUsableIds));
        if (round_ == 1)
            return endAs(last);
        return endWith(last, CleanEnd::Deleted, box::ChosenDeleted, deleted);
    }
    if (round_ == 1)
        return endAs(last);
    return endWith(last, CleanEnd::Deleted, box::AllDeleted, box::AllDeleted.toString());
}

CleanRounds::Next CleanRounds::endChecked(const CleanOutcome& last) {
    if (!chosenTarget())
        return endWith(last, CleanEnd::Deleted, box::AllDeleted, box::AllDeleted.toString());
    if (chosenLeft() > 0)
        return endChosenLeft(last);
    return endWith(last, CleanEnd::Deleted, box::ChosenDeleted,
                   box::ChosenDeleted.toString().arg(intToStr(removedChosen())));
}

CleanRounds::Next CleanRounds::login(const CleanOutcome& last) {
    // A server that listed a delay between logins refuses one that comes sooner: waited out
    // before the login rather than after its refusal.
    if (!loginDelay_ || *loginDelay_ <= 0)
        return Next::Session;
    if (*loginDelay_ > LongestLoginDelaySeconds)
        return endLoginDelayTooLong(last, *loginDelay_);
    wait_ = *loginDelay_ + 1;
    return Next::Wait;
}

CleanRounds::Next CleanRounds::nextRound(const CleanOutcome& last, qint32 left) {
    if (round_ >= MaxRounds)
        return endWith(last, CleanEnd::NotEmptied, box::NotEmptied,
                       box::NotEmptied.toString().arg(intToStr(left), intToStr(round_)));
    ++round_;
    kind_ = Kind::Round;
    next_ = first_;
    next_.round = round_;
    // The user's go-ahead for the first round covers the rest: the deletions were asked for.
    next_.confirmation = Confirmation::AlreadyConfirmed;
    if (chosenTarget())
        next_.chosen = chosenToDelete();
    else if (deletedIdsKnown_)
        next_.leaveOut = deleted_;
    return login(last);
}

CleanRounds::Next CleanRounds::startCheck(const CleanOutcome& round) {
    roundCount_ = round.count;
    roundBytes_ = round.bytes;
    kind_ = Kind::Check;
    looks_ = 0;
    next_ = first_;
    next_.plan = CleanPlan::Check;
    next_.round = 1;
    // The first session's lists stand: the check sends neither CAPA nor HELO.
    if (firstCapabilities_.afterLogin)
        next_.knownCapabilities = firstCapabilities_;
    return login(round);
}

CleanRounds::Next CleanRounds::lookAgain(const CleanOutcome& check) {
    lastLookIds_ = check.listed;
    lastLookCount_ = check.count;
    lastLookBytes_ = check.bytes;
    wait_ = LookAgainSeconds[std::size_t(looks_++)];
    if (loginDelay_ && *loginDelay_ > LongestLoginDelaySeconds)
        return endLoginDelayTooLong(check, *loginDelay_);
    if (loginDelay_)
        wait_ = std::max(wait_, *loginDelay_ + 1);
    return Next::Wait;
}

bool CleanRounds::sameAsLastLook(const CleanOutcome& check) const {
    if (looks_ == 0)
        return false;
    if (check.listed && lastLookIds_)
        return check.listed->size() == lastLookIds_->size() &&
               check.listed->countIn(*lastLookIds_) == check.listed->size();
    return !check.listed && !lastLookIds_ && check.count == lastLookCount_ && check.bytes == lastLookBytes_;
}

qint32 CleanRounds::keptIn(const CleanOutcome& check) const {
    if (chosenTarget()) {
        if (!check.listed)
            return 0;
        qint32 kept = 0;
        for (qsizetype i = 0; i < chosen_.size(); ++i)
            kept += removed_[std::size_t(i)] && check.listed->contains(chosen_.idAt(i));
        return kept;
    }
    // By their ids where they are known: new mail is no sign of a server that keeps what it
    // deletes.
    if (check.listed && deletedIdsKnown_)
        return qint32(check.listed->countIn(deleted_));
    // Without them, the mailbox as the round found it, unchanged to the byte, is the same messages.
    return check.count == roundCount_ && check.bytes == roundBytes_ ? check.count : 0;
}

CleanRounds::Next CleanRounds::afterCheck(const CleanOutcome& check) {
    if (check.end != CleanEnd::Counted)
        return endFailed(check);
    const bool lookedEnough = looks_ >= qint32(LookAgainSeconds.size());
    kept_ = keptIn(check);
    // A server may still be removing what it confirmed: a check that shows the same messages
    // again, or (where the removed ids are not known) any messages still coming and going, looks
    // again before it calls the server a keeper or deletes them in another round.
    const bool unsettled =
        kept_ > 0 || (!chosenTarget() && !deletedIdsKnown_ && check.count > 0 && !sameAsLastLook(check));
    if (unsettled && !lookedEnough)
        return lookAgain(check);
    if (kept_ > 0) {
        if (chosenTarget())
            for (qsizetype i = 0; i < chosen_.size(); ++i)
                removed_[std::size_t(i)] =
                    removed_[std::size_t(i)] && !check.listed->contains(chosen_.idAt(i));
        return endWith(check, CleanEnd::MessagesKept, box::MessagesKept,
                       box::MessagesKept.toString().arg(intToStr(kept_)));
    }
    if (chosenTarget() || check.count == 0)
        return endChecked(check);
    if (round_ >= MaxRounds)
        return endWith(check, CleanEnd::NotEmptied, box::NotEmptied,
                       box::NotEmptied.toString().arg(intToStr(check.count), intToStr(round_)));
    lastListed_ = check.listed;
    return nextRound(check, check.count);
}

void CleanRounds::takeChosen(const CleanOutcome& first) {
    // Chosen from the list of this session, or given by identity (a list read earlier).
    if (!first_.chosen.isEmpty()) {
        chosen_ = first_.chosen;
        identitiesUsable_ = true;
    } else if (first.deletedMessages.empty() && !first.chosenIdentities.isEmpty()) {
        chosen_ = first.chosenIdentities;
        identitiesUsable_ = first.identitiesUsable;
        rowless_ = true;
    } else {
        for (const MessageSummary& row : first.deletedMessages)
            chosen_.append(row.identity());
        chosen_.squeeze();
        identitiesUsable_ = first.identitiesUsable;
    }
    removed_.assign(std::size_t(chosen_.size()), false);
    if (identitiesUsable_) {
        chosenById_.reserve(std::size_t(chosen_.size()));
        for (qsizetype i = 0; i < chosen_.size(); ++i)
            chosenById_.push_back({stableHash(chosen_.idAt(i)), qint32(i)});
        std::sort(chosenById_.begin(), chosenById_.end());
    }
    if (first_.keepShownFields)
        chosenRows_ = std::make_shared<const MessageList>(first.deletedMessages);
}

qint32 CleanRounds::chosenWithId(QByteArrayView uidl) const {
    const IdAt wanted{stableHash(uidl), 0};
    const auto [from, to] = std::equal_range(chosenById_.cbegin(), chosenById_.cend(), wanted);
    for (auto it = from; it != to; ++it)
        if (chosen_.idAt(it->at) == uidl)
            return it->at;
    return -1;
}

void CleanRounds::markRemoved(const CleanOutcome& session) {
    if (!chosenTarget())
        return markRemovedIds(session);
    // Chosen without rows, by the first session: its identities are the chosen ones, in order.
    if (session.deletedMessages.empty() && round_ == 1 && rowless_) {
        MessageSet::Walk numbers(session.chosenNumbers);
        for (std::size_t i = 0; i < removed_.size() && !numbers.done(); ++i)
            if (session.markedNumbers.contains(numbers.next()))
                removed_[i] = true;
        return;
    }
    // A later session's rows carry its own numbers: the chosen one is found by its id.
    for (std::size_t i = 0; i < session.deletedMessages.size(); ++i) {
        const MessageSummary& row = session.deletedMessages[i];
        if (!session.markedNumbers.contains(row.number))
            continue;
        // The first session's rows are the chosen ones, in their order, when it chose them itself.
        if (!identitiesUsable_ || (round_ == 1 && first_.chosen.isEmpty())) {
            if (round_ == 1 && i < removed_.size())
                removed_[i] = true;
            continue;
        }
        const qint32 at = chosenWithId(row.uidl.toLatin1());
        if (at >= 0)
            removed_[std::size_t(at)] = true;
    }
}

void CleanRounds::markRemovedIds(const CleanOutcome& session) {
    // Known only while every confirmed session's are: one without them may have deleted any.
    const bool knownBefore = round_ == 1 || deletedIdsKnown_;
    if (session.markedIds) {
        // A batch that listed the ids: each counts once, however many sessions sent DELE for it.
        confirmed_ += qint32(session.markedIds->size() - session.markedIds->countIn(deleted_));
        deleted_.merge(*session.markedIds);
        deletedIdsKnown_ = knownBefore;
    } else {
        confirmed_ += session.marked;
        // This round deleted every message the check before it listed, unless it was a batch.
        const bool whole = first_.batchSize == 0 || session.count <= session.marked;
        deletedIdsKnown_ = lastListed_ && whole && (round_ == 2 || deletedIdsKnown_);
        if (lastListed_ && whole)
            deleted_.merge(*lastListed_);
    }
    lastListed_.reset();
}

qint32 CleanRounds::removedChosen() const {
    return qint32(std::count(removed_.cbegin(), removed_.cend(), true));
}

MessageIdentities CleanRounds::chosenToDelete() const {
    std::vector<bool> left(removed_.size());
    std::transform(removed_.cbegin(), removed_.cend(), left.begin(), [](bool removed) { return !removed; });
    return chosen_.only(left);
}

QString CleanRounds::removedLine() const {
    const qint32 removed = chosenTarget() ? removedChosen() : confirmed_ - kept_;
    return QString::fromLatin1(box::RemovedForCertain).arg(intToStr(removed));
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
    o.listed.reset();
    if (chosenTarget()) {
        o.removed = removedChosen();
        o.chosenLeft = chosenLeft();
        o.identitiesUsable = identitiesUsable_;
        o.chosenNumbers = MessageSet();
        if (rowless_) {
            o.deletedMessages.clear();
            o.chosenIdentities = chosen_.only(removed_);
        } else {
            o.deletedMessages = removedRows();
        }
    } else {
        o.removed = confirmed_ - kept_;
    }
    o.emptiedFolder = o.removed > 0 ? emptiedFolder_ : QString();
    return o;
}

MessageList CleanRounds::removedRows() const {
    // The rows of the removed ones: as the first session listed them where they were kept
    // (in the order of the choice), else as far as their identity tells.
    QHash<QByteArray, const MessageSummary*> listed;
    if (chosenRows_ && !first_.chosen.isEmpty())
        for (const MessageSummary& seen : *chosenRows_)
            listed.insert(seen.uidl.toLatin1(), &seen);
    MessageList removed;
    removed.reserve(std::size_t(removedChosen()));
    for (qsizetype i = 0; i < chosen_.size(); ++i) {
        if (!removed_[std::size_t(i)])
            continue;
        if (chosenRows_ && first_.chosen.isEmpty() && std::size_t(i) < chosenRows_->size()) {
            removed.push_back((*chosenRows_)[std::size_t(i)]);
            continue;
        }
        const MessageIdentity identity = chosen_.at(i);
        if (const MessageSummary* seen = listed.value(identity.uidl)) {
            removed.push_back(*seen);
            continue;
        }
        MessageSummary row;
        row.uidl = QString::fromLatin1(identity.uidl);
        row.size = identity.size;
        row.headerDigest = identity.headerDigest;
        row.headerRead = identity.headerKnown;
        removed.push_back(row);
    }
    return removed;
}

QString CleanRounds::withEmptiedFolder(QString text, const CleanOutcome& totals) {
    return text + alsoRemovedFromLine(totals.emptiedFolder);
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
    o.boxText = withEmptiedFolder(text, o);
    outcome_ = o;
    box_ = &box;
    return Next::End;
}

CleanRounds::Next CleanRounds::endFailed(const CleanOutcome& o) {
    // The session's own first line stays: what went wrong is its to say.
    if (!o.box || o.boxText.isEmpty())
        return endAs(o);
    CleanOutcome last = totals(o);
    last.boxText = withEmptiedFolder(o.boxText + u'\n' + removedLine(), last);
    outcome_ = last;
    box_ = o.box;
    return Next::End;
}

CleanRounds::Next CleanRounds::endLost(const CleanOutcome& round) {
    CleanOutcome o = totals(round);
    o.end = CleanEnd::DeletionNotConfirmed;
    o.boxText = withEmptiedFolder(box::NotConfirmedAfterRounds.toString().arg(intToStr(o.removed)), o);
    outcome_ = o;
    box_ = &box::NotConfirmedAfterRounds;
    return Next::End;
}

CleanRounds::Next CleanRounds::endChosenLeft(const CleanOutcome& last) {
    (void)endWith(last, CleanEnd::ChosenLeft, box::ChosenLeft,
                  box::ChosenLeft.toString().arg(intToStr(removedChosen()), intToStr(chosenLeft())));
    // Removed for certain are only those of sessions whose QUIT the server accepted.
    outcome_.quitConfirmed = removedChosen() > 0;
    return Next::End;
}

CleanRounds::Next CleanRounds::endLoginDelayTooLong(const CleanOutcome& last, qint32 seconds) {
    const QString asked = QString::fromLatin1(box::LoginDelayTooLong).arg(intToStr(seconds));
    const QString reply = last.end == CleanEnd::LoginDelay ? last.serverReply + u'\n' : QString();
    return endWith(last, CleanEnd::LoginDelay, box::LoginDelay,
                   box::LoginDelay.toString().arg(reply + asked) + u'\n' + removedLine());
}

void CleanRounds::abandonBetween() {
    CleanOutcome o;
    o.end = CleanEnd::Abandoned;
    outcome_ = totals(o);
    box_ = nullptr;
}

} // namespace plsr
