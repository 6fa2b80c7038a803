#include "clean/Dialogue.h"

#include "clean/CommandLine.h"
#include "clean/GoAhead.h"
#include "clean/LoginChoice.h"
#include "clean/StatReply.h"
#include "clean/StepGuard.h"
#include "platform/core/TextRules.h"

#include <QHash>
#include <QSet>

namespace plsr {

void Dialogue::onRead() {
    // With no clean under way, or its way out chosen, nothing is awaited: what comes is dropped.
    if (!run_.running()) {
        (void)run_.connection.receiveText();
        return;
    }
    takeReplies();
}

void Dialogue::takeReplies() {
    // A step under way may show a box, whose nested event loop delivers more read events, or
    // flush a batch, during which a TLS layer decrypts what has come: those bytes stay in the
    // connection until the step is done and this loop takes them, so that steps never overlap
    // and every reply is seen in order.
    if (inStep_)
        return;
    StepGuard guard(inStep_);
    (void)run_.takeInput();
    while (run_.running()) {
        // A message's lines may be of any length: its content has a cap of its own.
        if (!deletions_.takingContent() && !listing_.reading() && run_.framer.overlong())
            return lineTooLong();
        MultiLineReply::Progress list = MultiLineReply::Progress::Complete;
        if (deletions_.takingContent())
            list = deletions_.takeContent();
        else if (capabilities_.reading())
            list = capabilities_.read(); // the list's lines answer no command of their own
        else if (check_.reading())
            list = check_.read();
        else if (listing_.reading())
            list = listing_.read();
        else if (const std::optional<QByteArray> line = run_.framer.nextLine()) {
            if (!run_.takeReply(*line))
                return unexpectedReply(lineText(QString::fromUtf8(*line))); // no command asked for it
            runStep(*line);
            continue;
        } else {
            list = MultiLineReply::Progress::Pending;
        }
        if (list == MultiLineReply::Progress::Overlong)
            return lineTooLong();
        // Nothing complete is left: whatever came while the steps ran is next, if anything did.
        if (list == MultiLineReply::Progress::Pending && !run_.takeInput())
            return;
    }
}

void Dialogue::onServerClosed() {
    if (!run_.running())
        return;
    CleanOutcome o = run_.outcome(run_.state.Step == AwaitQuitReply ? CleanEnd::DeletionNotConfirmed
                                                                    : CleanEnd::ServerClosed);
    o.connectionLost = true;
    run_.endFromOutside(o);
}

void Dialogue::onConnected() {
    capabilities_.reset();
    sentAhead_ = false;
    if (run_.request.knownCapabilities)
        run_.tally.capabilities = *run_.request.knownCapabilities;
    secure_.onConnected();
}

void Dialogue::onSecured() {
    run_.serverSpoke();
    secure_.onSecured();
    // What the server sent right after the handshake (an implicit TLS greeting) may already wait.
    if (run_.running())
        takeReplies();
}

void Dialogue::runStep(const QByteArray& line) {
    // A DELE's reply is judged by its first byte: made text for every one of a million, it
    // would cost more than all the rest of its step.
    if (run_.state.Step == AwaitDeleReply && !secure_.active())
        return deletions_.onReply(line);
    if (run_.state.Step == AwaitTopReply && !secure_.active())
        return listing_.onReply(line);
    const QString reply = QString::fromUtf8(line);
    if (secure_.active() && secure_.onReply(reply))
        return;
    if (login_ && login_->awaits(run_.state.Step))
        return login_->onReply(reply);
    switch (run_.state.Step) {
    case AwaitGreeting:
        return greeting(reply);
    case AwaitHeloReply:
        return heloReply(reply);
    case AwaitStatReply:
        return statReply(reply);
    case AwaitCapaReply:
        return capaReply(reply);
    case AwaitDeleReply:
        return deletions_.onReply(line);
    case AwaitQuitReply:
        return quitReply(reply);
    case AwaitUidlReply:
        return check_.onUidlReply(reply);
    case AwaitListUidlReply:
    case AwaitListReply:
    case AwaitTopReply:
        return listing_.onReply(line);
    default:
        return;
    }
}

void Dialogue::showReplyThenSend(const QString& reply, qint32 nextStep, const QString& shown,
                                 const QString& sent) {
    run_.window.showStatus(lineText(reply));
    run_.state.Step = nextStep;
    run_.window.showStatus(shown);
    if (!sentAhead_)
        (void)run_.send(commandLine(sent));
}

bool Dialogue::refuseUnsafeUser() {
    if (!breaksCommandLine(run_.state.POPUser))
        return false;
    run_.end(run_.outcome(CleanEnd::Rejected), &box::InvalidAccount);
    return true;
}

void Dialogue::greeting(const QString& reply) {
    run_.window.showStatus(lineText(reply));
    if (!secure_.afterGreeting())
        sendHelo();
}

void Dialogue::sendHelo() {
    if (refuseUnsafeUser())
        return;
    login_ = chooseLogin(
        run_, capabilities_,
        [this] { return run_.request.credential ? run_.request.credential() : QString(); },
        [this](const QString& lastReply) { loggedIn(lastReply); });
    // A later session greets no more: HELO's reply is never judged, and the first session has
    // shown it.
    const bool helo = !run_.request.knownCapabilities;
    std::optional<QByteArray> ahead;
    if (loginMayPipeline(run_.request, run_.tally.capabilities)) {
        ahead = login_->commandsAhead();
        if (!run_.running())
            return;
    }
    QByteArray commands;
    qint32 replies = 0;
    if (helo) {
        commands = commandLine(QStringLiteral("HELO ") + run_.state.POPUser);
        ++replies;
    }
    if (ahead) {
        // Everything up to the count in this one write; the steps then show each text as its
        // reply comes, as they would have shown it going out.
        sentAhead_ = true;
        const QByteArrayList after = commandsAfterLogin();
        commands += *ahead + after.join();
        replies += 2 + qint32(after.size());
    }
    if (!helo) {
        if (!commands.isEmpty() && !run_.send(commands, run_.replyDeadline(), replies))
            return;
        return login_->begin();
    }
    run_.state.Step = AwaitHeloReply;
    run_.window.showStatus(QStringLiteral("HELO ") + run_.state.POPUser);
    (void)run_.send(commands, run_.replyDeadline(), replies);
}

QByteArrayList Dialogue::commandsAfterLogin() const {
    QByteArrayList commands;
    if (!run_.request.knownCapabilities)
        commands << QByteArrayLiteral("CAPA\r\n");
    commands << QByteArrayLiteral("STAT\r\n");
    if (run_.request.plan == CleanPlan::Check && check_.uidlListed())
        commands << QByteArrayLiteral("UIDL\r\n");
    return commands;
}

void Dialogue::heloReply(const QString& reply) {
    // Most servers answer HELO with an error; the reply is shown, not judged.
    if (refuseUnsafeUser())
        return;
    run_.window.showStatus(lineText(reply));
    login_->begin();
}

void Dialogue::loggedIn(const QString& reply) {
    deletions_.setPipelined(false);
    listing_.setPipelined(false);
    if (const std::optional<ServerCapabilities>& known = run_.request.knownCapabilities) {
        run_.window.showStatus(lineText(reply));
        setPipelined(known->afterLogin);
        return sendStat();
    }
    // A check asks whatever Pipelining says: only the list tells whether UIDL can be asked; a
    // list of messages, whether UIDL and TOP can; the whole mailbox in batches, whether UIDL can.
    const bool idsWanted = run_.request.plan == CleanPlan::Check || run_.request.plan == CleanPlan::Select ||
                           (run_.request.plan == CleanPlan::DeleteAll && run_.request.batchSize > 0);
    if (run_.request.pipelining == PipeliningMode::Off && !idsWanted)
        return showReplyThenSend(reply, AwaitStatReply, QStringLiteral("STAT"), QStringLiteral("STAT"));
    // Some servers list PIPELINING only once the user is logged in, so a list read before the
    // login does not count.
    showReplyThenSend(reply, AwaitCapaReply, QStringLiteral("CAPA"), QStringLiteral("CAPA"));
}

void Dialogue::capaReply(const QString& reply) {
    run_.window.showStatus(lineText(reply));
    if (!reply.startsWith(u'+'))
        return sendStat(); // CAPA refused: one DELE at a time
    capabilities_.expect([this](const Capabilities& listed) {
        run_.tally.capabilities.afterLogin = listed;
        setPipelined(listed);
        sendStat();
    });
}

void Dialogue::setPipelined(const std::optional<Capabilities>& afterLogin) {
    const bool pipelined =
        afterLogin && afterLogin->pipelining && run_.request.pipelining != PipeliningMode::Off;
    deletions_.setPipelined(pipelined);
    listing_.setPipelined(pipelined);
}

void Dialogue::sendStat() {
    run_.state.Step = AwaitStatReply;
    run_.window.showStatus(run_.request.plan == CleanPlan::Check ? QStringLiteral("Checking the mailbox")
                                                                 : QStringLiteral("STAT"));
    if (!sentAhead_)
        (void)run_.send(QByteArrayLiteral("STAT\r\n"));
}

void Dialogue::statReply(const QString& reply) {
    CleanState& st = run_.state;
    const std::optional<StatFigures> figures = parseStatReply(reply);
    if (!figures)
        return unexpectedReply(lineText(reply));

    st.MsgBytes = figures->bytes;
    st.MsgCount = figures->count;
    run_.counted = true;
    const QString round = run_.request.round > 1
                              ? QStringLiteral("Round ") + intToStr(run_.request.round) + QStringLiteral(": ")
                              : QString();
    const QString countShown = round + figures->countText + QStringLiteral(" message(s) detected, total ") +
                               intToStr(st.MsgBytes) + QStringLiteral(" byte(s)");
    run_.window.showStatus(countShown);
    run_.window.mailboxCounted(st.MsgCount, countShown);

    // An empty mailbox is a count too.
    if (run_.request.plan == CleanPlan::CountOnly)
        return run_.end(run_.outcome(CleanEnd::Counted));
    if (run_.request.plan == CleanPlan::Check)
        return check_.afterStat(st.MsgCount, sentAhead_);
    if (st.MsgCount == 0)
        return run_.end(run_.outcome(CleanEnd::AlreadyEmpty));
    if (run_.request.plan == CleanPlan::Select)
        return readList();
    if (!goAhead())
        return;
    // The whole mailbox in batches: the later ones know by their ids what the confirmed ones deleted.
    if (run_.request.plan == CleanPlan::DeleteAll && run_.request.batchSize > 0)
        return check_.listIds(st.MsgCount, [this] { deleteAllBut(check_.idsByNumber()); });
    if (run_.request.plan == CleanPlan::DeleteListed)
        deletions_.setNumbers(MessageSet::of(run_.request.messages));
    else
        deletions_.setNumbers(std::nullopt);
    deletions_.setDownload(run_.request.download);
    // Numbers the front end chose are deleted as chosen: the next batch would renumber them.
    deletions_.setBatchSize(run_.request.plan == CleanPlan::DeleteAll ? run_.request.batchSize : 0);
    deletions_.start();
}

void Dialogue::deleteAllBut(const std::vector<quint64>& ids) {
    // Without usable ids, by number: the messages a confirmed session deleted cannot be told.
    std::optional<MessageSet> numbers;
    if (!ids.empty()) {
        QList<qint32> left;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (!run_.request.leaveOut.contains(ids[i]))
                left << qint32(i + 1);
        run_.tally.leftOut = qint32(ids.size()) - qint32(left.size());
        numbers = MessageSet::of(left);
    }
    deletions_.setNumbers(std::move(numbers));
    deletions_.setDownload(run_.request.download);
    deletions_.setBatchSize(run_.request.batchSize);
    deletions_.start();
}

void Dialogue::readList() {
    const ServerCapabilities& caps = run_.tally.capabilities;
    // The list after the login speaks for this user. Without any list, both are asked all the
    // same: RFC 1939 makes them optional, and a "-" to either is read as their absence.
    const std::optional<Capabilities>& listed = caps.afterLogin ? caps.afterLogin : caps.beforeLogin;
    const bool uidl = (!listed || listed->uidl) && !run_.request.listOnly;
    // Messages chosen earlier are found again by their identity: the headers of those whose
    // header is known, and no others.
    std::optional<QSet<QByteArray>> headersOf;
    if (!run_.request.chosen.isEmpty()) {
        headersOf.emplace();
        for (const MessageIdentity& m : run_.request.chosen)
            if (m.headerKnown)
                headersOf->insert(m.uidl);
    }
    const bool top =
        (!listed || listed->top) && (headersOf ? !headersOf->isEmpty() : run_.request.readHeaders);
    listing_.readHeadersOf(std::move(headersOf));
    listing_.start(run_.state.MsgCount, uidl, top, [this] { listRead(); });
}

void Dialogue::listRead() {
    const MessageList& list = listing_.list();
    if (!run_.request.chosen.isEmpty())
        return deleteAgain();
    if (run_.request.headersNeeded && !listing_.anyHeaderRead())
        return run_.end(run_.outcome(CleanEnd::HeadersNotOffered));
    const std::optional<MessageSet> chosen = run_.choose(list);
    // The server closed, failed or flooded while the window was choosing.
    if (run_.endPending())
        return;
    // Rows that were shown and not kept are no list to delete from.
    if (!chosen || chosen->isEmpty() || run_.request.listOnly)
        return run_.end(run_.outcome(CleanEnd::Declined));
    deleteChosen(*chosen);
}

void Dialogue::deleteAgain() {
    // The chosen messages by their identity, whatever their numbers are now. One that is not
    // listed any more is left to the rounds to count; one listed under its id as another message
    // (another size, another header) means the server's ids cannot be trusted in this session,
    // and nothing is deleted in it.
    const MessageList& list = listing_.list();
    if (!listing_.identitiesUsable())
        return run_.end(run_.outcome(CleanEnd::IdentityChanged));
    QHash<QByteArray, qint32> byId;
    byId.reserve(qsizetype(list.size()));
    for (const MessageSummary& row : list)
        byId.insert(row.uidl.toLatin1(), row.number);
    QList<qint32> numbers;
    for (const MessageIdentity& wanted : run_.request.chosen) {
        const auto found = byId.constFind(wanted.uidl);
        if (found == byId.cend())
            continue;
        if (!wanted.sameMessageAs(list[std::size_t(*found - 1)].identity()))
            return run_.end(run_.outcome(CleanEnd::IdentityChanged));
        numbers << *found;
    }
    deleteChosen(MessageSet::of(numbers));
}

void Dialogue::deleteChosen(const MessageSet& numbers) {
    const MessageSet inMailbox = numbers.within(1, run_.state.MsgCount);
    MessageList& rows = run_.tally.deletedMessages;
    rows.clear();
    if (listing_.keepsIdentitiesOnly()) {
        run_.tally.chosenIdentities = listing_.identitiesOf(inMailbox);
        run_.tally.chosenNumbers = inMailbox;
        listing_.release();
    } else {
        rows.reserve(std::size_t(inMailbox.size()));
        for (const MessageSet::Run& r : inMailbox.runs())
            for (qint32 no = r.first; no <= r.last; ++no)
                rows.push_back(listing_.list()[std::size_t(no - 1)]);
    }
    // Without an identity for every message a later session could not tell the chosen messages
    // from the others: every chosen one goes in this session, whatever the batch size.
    run_.tally.identitiesUsable = listing_.identitiesUsable();
    deletions_.setNumbers(inMailbox);
    deletions_.setDownload(run_.request.download);
    deletions_.setBatchSize(listing_.identitiesUsable() ? run_.request.batchSize : 0);
    deletions_.start();
}

bool Dialogue::goAhead() {
    return plsr::goAhead(run_);
}

void Dialogue::quitReply(const QString& reply) {
    if (!reply.startsWith(u'+'))
        return run_.end(run_.outcome(CleanEnd::DeletionNotConfirmed));
    CleanOutcome o = run_.outcome(CleanEnd::Deleted);
    o.quitConfirmed = true;
    const std::vector<quint64>& ids = check_.idsByNumber();
    if (run_.request.plan == CleanPlan::DeleteAll && !ids.empty()) {
        o.markedIds.emplace();
        for (const MessageSet::Run& r : o.markedNumbers.runs())
            for (qint32 no = r.first; no <= r.last; ++no)
                o.markedIds->addHash(ids[std::size_t(no - 1)]);
        o.markedIds->finish();
    }
    run_.end(o);
}

void Dialogue::unexpectedReply(const QString& reply) {
    // A reply the dialogue cannot go on from: say so and leave the mailbox untouched.
    CleanOutcome o = run_.outcome(CleanEnd::UnexpectedReply);
    o.serverReply = reply;
    run_.end(o);
}

void Dialogue::lineTooLong() {
    CleanOutcome o = run_.outcome(CleanEnd::UnexpectedReply);
    o.replyTooLong = true;
    run_.end(o);
}

} // namespace plsr
