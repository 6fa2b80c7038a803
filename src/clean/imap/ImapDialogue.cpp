#include "clean/imap/ImapDialogue.h"

#include "clean/GoAhead.h"
#include "clean/LoopbackAddress.h"
#include "clean/SaslResponse.h"
#include "clean/SaslTokenLogin.h"
#include "clean/StepGuard.h"
#include "clean/imap/ImapMailboxName.h"
#include "clean/imap/ImapUidSet.h"
#include "platform/core/SocketError.h"
#include "platform/core/TextRules.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace plsr {
namespace {

constexpr qint32 kImplicitTlsPort = 993;

} // namespace

QString imapShownLine(const QByteArray& raw) {
    const qsizetype lf = raw.indexOf('\n');
    return lineText(QString::fromUtf8(lf < 0 ? raw : raw.left(lf + 1)));
}

QByteArray imapQuoted(const QByteArray& text) {
    QByteArray q;
    q.reserve(text.size() + 2);
    q += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

bool ImapDialogue::tlsFirst() const {
    const SecurityMode mode = run_.request.security;
    return mode == SecurityMode::Tls ||
           (mode == SecurityMode::Auto && run_.state.CleanPort == kImplicitTlsPort);
}

void ImapDialogue::onConnected() {
    ticket_ = run_.ticket();
    framer_.clear();
    sent_.clear();
    nextTag_ = 0;
    capabilities_.clear();
    capabilitiesFresh_ = false;
    secured_ = false;
    loggedIn_ = false;
    saslToken_ = false;
    saslInitial_.clear();
    challengeAnswered_ = false;
    uidValidity_.reset();
    exists_ = 0;
    uids_.clear();
    chunks_.clear();
    rows_.clear();
    fetches_.clear();
    nextFetch_ = fetchesDone_ = 0;
    listing_ = false;
    candidates_.clear();
    narrowed_ = false;
    candidateSearch_ = CandidateSearch::None;
    listWanted_ = allFound_ = candidatesTried_ = false;
    searchPieces_.clear();
    provingChosen_ = false;
    nextChunk_ = chunksDone_ = 0;
    expunges_.clear();
    nextExpunge_ = expungesDone_ = 0;
    searchDone_ = folderOpen_ = selectQueued_ = false;
    held_.clear();
    marked_ = refused_ = expungedSeen_ = total_ = 0;
    stage_ = Stage::Expunge;
    trash_.clear();
    trashPairs_.clear();
    numbers_.clear();
    markedNos_.clear();
    refusedNos_.clear();
    trashValidity_ = 0;
    copyUid_.clear();
    throttleRetries_ = 0;
    throttled_ = false;
    deleting_ = expungesConfirmed_ = logoutUnanswered_ = false;
    ours_.clear();
    othersMarked_ = false;
    unflags_.clear();
    nextUnflag_ = unflagsDone_ = 0;
    searchRefusal_.clear();
    lastText_.clear();
    if (!run_.running())
        return;
    if (tlsFirst()) {
        phase_ = Phase::TlsFirst;
        run_.window.showStatus(QStringLiteral("Securing connection to ") + run_.state.POPHost);
        run_.connection.startTls(run_.state.POPHost, run_.request.caFile);
        run_.connection.expectReply(replyDeadline());
        return;
    }
    phase_ = Phase::Greeting;
}

void ImapDialogue::onSecured() {
    if (!current())
        return;
    if (phase_ == Phase::TlsFirst) {
        secured_ = true;
        phase_ = Phase::Greeting;
        run_.connection.expectReply(replyDeadline()); // the greeting, now encrypted
    } else if (phase_ == Phase::StartTlsHandshake) {
        secured_ = true;
        phase_ = Phase::Commands;
        run_.connection.replyArrived();
        // What the server listed before TLS may have been forged on the way: asked again.
        capabilities_.clear();
        capabilitiesFresh_ = false;
        send(Command::Capability, "CAPABILITY", QStringLiteral("CAPABILITY"));
    }
    takeResponses();
}

void ImapDialogue::onRead() {
    if (!current()) {
        (void)run_.connection.receiveText();
        return;
    }
    takeResponses();
}

void ImapDialogue::onServerClosed() {
    if (!current())
        return;
    if (expungesConfirmed_)
        return endAs(CleanEnd::Deleted); // closed after LOGOUT, or instead of answering it
    CleanOutcome o = run_.outcome(deleting_ ? CleanEnd::DeletionNotConfirmed : CleanEnd::ServerClosed);
    o.connectionLost = true;
    o.marked = marked_;
    o.refused = refused_;
    o.serverReply = imapShownLine(lastText_);
    run_.endFromOutside(o);
}

void ImapDialogue::takeResponses() {
    // A box opened by a step runs a nested event loop: what comes meanwhile waits in the
    // connection until the step is done.
    if (inStep_)
        return;
    StepGuard guard(inStep_);
    while (current()) {
        const QByteArray bytes = run_.connection.receiveText();
        if (!bytes.isEmpty())
            framer_.append(bytes);
        bool took = false;
        while (current()) {
            const std::optional<QByteArray> r = framer_.next();
            if (!r)
                break;
            took = true;
            response(*r);
        }
        if (!current())
            return;
        if (framer_.overlong())
            return overlong();
        if (bytes.isEmpty() && !took)
            return;
    }
}

void ImapDialogue::response(const QByteArray& bytes) {
    lastText_ = bytes;
    if (phase_ == Phase::TlsFirst || phase_ == Phase::StartTlsHandshake) {
        // Only a secured connection delivers bytes now: the handshake is over, whatever the
        // order its event and this response came in.
        onSecured();
        if (!current())
            return;
    }
    const std::optional<ImapResponse> r = parseImapResponse(bytes);
    if (!r)
        return unexpected(nullptr, bytes);
    if (!sent_.empty())
        expectFront(); // the server is still answering
    if (phase_ == Phase::Greeting)
        return greeting(*r);
    switch (r->kind) {
    case ImapResponse::Kind::Continuation:
        return continuation(*r);
    case ImapResponse::Kind::Untagged:
        return untagged(*r);
    case ImapResponse::Kind::Tagged:
        break;
    }
    const auto at = std::find_if(sent_.begin(), sent_.end(), [&r](const Sent& s) { return s.tag == r->tag; });
    if (at == sent_.end())
        return unexpected(&*r); // a tag no command of ours carries
    const Sent sent = *at;
    const std::size_t behind = std::size_t(at - sent_.begin());
    sent_.erase(at);
    expectFront();
    if (sent.discard)
        return; // it went again after a wait: the answer that counts is the later one's
    if (r->code == "THROTTLED" && r->status != ImapResponse::Status::Ok) {
        if (backOff(sent, behind))
            return;
        switch (sent.command) {
        case Command::Store:
        case Command::Move:
        case Command::Expunge:
        case Command::SearchDeleted:
        case Command::ExpungeAll:
        case Command::Unflag:
        case Command::Logout:
            break; // refused as any other refusal: the counts and the marks tell it
        default:
            return endAs(CleanEnd::ServerFailureTemporary, &*r); // a step the clean cannot do without
        }
    }
    tagged(*r, sent);
}

int ImapDialogue::deadlineOf(const Sent& s) const {
    // UID SEARCH ALL names every message in one line, which a slow link brings slowly.
    constexpr qint64 uidBytes = 11; // " 4294967295"
    if (s.command == Command::Search)
        return int(std::min<qint64>(wholeReplyMs(s.deadlineMs, qint64(exists_) * uidBytes),
                                    std::numeric_limits<int>::max()));
    return s.deadlineMs;
}

void ImapDialogue::expectFront() {
    if (sent_.empty())
        run_.connection.replyArrived();
    else
        run_.connection.expectReply(deadlineOf(sent_.front()));
}

void ImapDialogue::send(Command command, const QByteArray& line, const QString& shown, std::size_t chunk,
                        int deadlineMs) {
    if (!current())
        return;
    if (!shown.isEmpty())
        run_.window.showStatus(shown);
    QByteArray batch;
    queue(batch, command, line, chunk, deadlineMs > 0 ? deadlineMs : replyDeadline());
    flush(batch);
}

void ImapDialogue::queue(QByteArray& batch, Command command, const QByteArray& line, std::size_t chunk,
                         int deadlineMs, bool follows) {
    queue(batch, Sent{QByteArray(), command, chunk, deadlineMs, line, follows, false, QByteArray()});
}

void ImapDialogue::queue(QByteArray& batch, Sent s) {
    if (throttled_) {
        held_.push_back(std::move(s)); // goes once the wait is over
        return;
    }
    s.tag = 'p' + QByteArray::number(++nextTag_);
    batch += s.tag + ' ' + s.line + "\r\n";
    if (s.command == Command::Authenticate && !s.saslInitial.isEmpty()) {
        saslInitial_ = s.saslInitial;
        challengeAnswered_ = false;
    }
    sent_.push_back(std::move(s));
}

void ImapDialogue::flush(const QByteArray& batch) {
    if (batch.isEmpty() || !current())
        return;
    run_.connection.sendText(batch);
    expectFront();
}

bool ImapDialogue::backOff(const Sent& sent, std::size_t behind) {
    if (!throttled_ && !throttleWaitSeconds(throttleRetries_))
        return false; // told often enough: what was refused stays refused
    // The command goes again, and with it those pipelined right behind it that needed its "OK":
    // their answers (refusals, as no login or folder was there) are no longer awaited.
    std::vector<Sent> again{sent};
    for (std::size_t k = behind; k < sent_.size() && sent_[k].follows; ++k) {
        sent_[k].discard = true;
        again.push_back(sent_[k]);
        again.back().discard = false;
    }
    for (Sent& s : again)
        s.tag.clear();
    held_.insert(held_.end(), again.begin(), again.end());
    if (throttled_)
        return true; // goes with the wait under way
    const int seconds = *throttleWaitSeconds(throttleRetries_++);
    throttled_ = true;
    run_.window.showStatus(QStringLiteral("The server asks to slow down: waiting ") + intToStr(seconds) +
                           QStringLiteral(" s"));
    const CleanRun::Ticket ticket = run_.ticket();
    QTimer::singleShot(seconds * 1000, &waits_, [this, ticket] {
        if (!run_.isCurrent(ticket) || !run_.running())
            return;
        throttled_ = false;
        std::vector<Sent> held;
        held.swap(held_);
        QByteArray batch;
        for (Sent& s : held) {
            if (s.command == Command::Select) {
                uidValidity_.reset();
                exists_ = 0;
            } else if (s.command == Command::Search) {
                uids_.clear();
            }
            queue(batch, std::move(s));
        }
        flush(batch);
        resume();
    });
    return true;
}

void ImapDialogue::greeting(const ImapResponse& r) {
    run_.connection.replyArrived();
    run_.window.showStatus(imapShownLine(lastText_));
    if (r.kind != ImapResponse::Kind::Untagged ||
        (r.status != ImapResponse::Status::Ok && r.status != ImapResponse::Status::PreAuth)) {
        if (r.status == ImapResponse::Status::Bye)
            return endAs(CleanEnd::ServerFailureTemporary, &r); // too many connections, or closing
        return unexpected(&r);
    }
    phase_ = Phase::Commands;
    if (r.code == "CAPABILITY") {
        takeCapabilities(r.codeArguments);
        capabilitiesFresh_ = true;
    }
    // A connection logged in already (PREAUTH) sends no credential at all.
    loggedIn_ = r.status == ImapResponse::Status::PreAuth;
    if (capabilitiesFresh_)
        return capabilitiesKnown();
    send(Command::Capability, "CAPABILITY", QStringLiteral("CAPABILITY"));
}

void ImapDialogue::takeCapabilities(const QByteArrayList& list) {
    capabilities_.clear();
    for (const QByteArray& c : list)
        capabilities_ << c.toUpper();
}

bool ImapDialogue::listed(QByteArrayView capability) const {
    return std::any_of(capabilities_.cbegin(), capabilities_.cend(),
                       [capability](const QByteArray& c) { return c == capability; });
}

void ImapDialogue::untagged(const ImapResponse& r) {
    if (r.status != ImapResponse::Status::None) {
        if (r.code == "UIDVALIDITY" && !r.codeArguments.isEmpty()) {
            bool ok = false;
            const qulonglong v = r.codeArguments.front().toULongLong(&ok);
            if (ok && v > 0 && v <= 0xffffffffULL)
                uidValidity_ = quint32(v);
        } else if (r.code == "CAPABILITY") {
            takeCapabilities(r.codeArguments);
            capabilitiesFresh_ = true;
        } else if (r.code == "COPYUID") {
            copyUid_ = r.codeArguments; // a move's answer, sent before its tagged OK
        }
        return; // a BYE is followed by the close, which ends the clean
    }
    if (r.name == "CAPABILITY") {
        QByteArrayList list;
        for (const ImapValue& v : r.data)
            if (v.isText())
                list << v.text;
        takeCapabilities(list);
        capabilitiesFresh_ = true;
    } else if (r.name == "EXISTS" && r.number) {
        exists_ = *r.number;
    } else if (r.name == "SEARCH") {
        const auto awaiting = [this](Command command) {
            return std::any_of(sent_.cbegin(), sent_.cend(),
                               [command](const Sent& s) { return s.command == command; });
        };
        if (awaiting(Command::SearchDeleted)) {
            // A UID not ours, or none we can read, is a message an EXPUNGE must not take along.
            for (const ImapValue& v : r.data)
                if (v.kind == ImapValue::Kind::Number &&
                    (v.number == 0 || v.number > 0xffffffffULL ||
                     !std::binary_search(ours_.cbegin(), ours_.cend(), quint32(v.number))))
                    othersMarked_ = true;
            return;
        }
        if (candidatesAnswerFirst())
            return candidateFound(r);
        // An earlier search that went again after a wait may still be answered: its UIDs are
        // not taken, the later search's are.
        const auto search = std::find_if(sent_.cbegin(), sent_.cend(),
                                         [](const Sent& s) { return s.command == Command::Search; });
        if (search == sent_.cend() || search->discard)
            return;
        allFound_ = true;
        for (const ImapValue& v : r.data)
            if (v.kind == ImapValue::Kind::Number && v.number > 0 && v.number <= 0xffffffffULL)
                uids_.push_back(quint32(v.number));
    } else if (r.name == "LIST") {
        folderListed(r);
    } else if (r.name == "FETCH" && listing_) {
        fetched(r);
    } else if (r.name == "EXPUNGE") {
        ++expungedSeen_;
    }
    // FLAGS, RECENT, FETCH of flags, LIST and the rest say nothing the clean needs.
}

void ImapDialogue::continuation(const ImapResponse& r) {
    if (awaitingCandidates() && !searchPieces_.isEmpty())
        return sendSearchPiece();
    const bool authenticating = std::any_of(sent_.cbegin(), sent_.cend(),
                                            [](const Sent& s) { return s.command == Command::Authenticate; });
    if (!authenticating)
        return unexpected(&r);
    QByteArray answer;
    if (!saslInitial_.isEmpty()) {
        answer = saslInitial_;
        saslInitial_.clear();
    } else if (saslToken_ && !challengeAnswered_) {
        // The token is refused: the server's challenge tells why, and the exchange must end so
        // that its "NO" can come.
        challengeAnswered_ = true;
        answer = run_.tally.saslMechanism == QLatin1String("OAUTHBEARER")
                     ? QByteArray(OAuthBearerChallengeAnswer)
                     : QByteArray(Xoauth2ChallengeAnswer);
    } else {
        answer = "*"; // a challenge past the first: the exchange is cancelled
    }
    run_.connection.sendText(answer + "\r\n");
}

void ImapDialogue::tagged(const ImapResponse& r, const Sent& sent) {
    const bool ok = r.status == ImapResponse::Status::Ok;
    switch (sent.command) {
    case Command::Capability:
        run_.window.showStatus(imapShownLine(lastText_));
        if (!ok)
            capabilities_.clear(); // nothing is known to be offered
        capabilitiesFresh_ = true;
        return capabilitiesKnown();
    case Command::CapabilityLoggedIn:
        if (!ok)
            capabilities_.clear();
        capabilitiesFresh_ = true;
        if (searchDone_)
            return searched();
        return;
    case Command::StartTls:
        if (!ok)
            return endAs(CleanEnd::SecureConnectionNotOffered, &r, &box::SecureNotOffered);
        // Anything after the "OK" came before the handshake, unprotected: a server that sends it
        // is not to be trusted with the login.
        if (framer_.pendingBytes() > 0) {
            run_.connection.closeConnection();
            throw ESocketError::notSecured(SecureFailure::HandshakeFailed,
                                           QStringLiteral("The server sent data before the handshake"));
        }
        phase_ = Phase::StartTlsHandshake;
        run_.window.showStatus(QStringLiteral("Securing connection to ") + run_.state.POPHost);
        run_.connection.startTls(run_.state.POPHost, run_.request.caFile);
        run_.connection.expectReply(replyDeadline());
        return;
    case Command::Login:
    case Command::Authenticate:
        if (ok)
            return loggedIn(r);
        run_.window.showStatus(imapShownLine(lastText_));
        if (r.code == "UNAVAILABLE")
            return endAs(CleanEnd::ServerFailureTemporary, &r);
        if (r.code == "INUSE")
            return endAs(CleanEnd::MailboxInUse, &r);
        if (r.status == ImapResponse::Status::Bad && !saslToken_)
            return unexpected(&r);
        return endAs(saslToken_ ? CleanEnd::TokenRefused : CleanEnd::PasswordRefused, &r);
    case Command::Select:
        return selected(r);
    case Command::Search:
        // Answered only after SELECT's "OK" was read: the UIDs are of the folder checked.
        if (!ok || !folderOpen_)
            return unexpected(&r);
        searchDone_ = true;
        // The capabilities after the login decide the expunge: awaited, whatever untagged lines
        // said meanwhile, so that their answer and this one go on once between them.
        if (std::any_of(sent_.cbegin(), sent_.cend(),
                        [](const Sent& s) { return s.command == Command::CapabilityLoggedIn; }))
            return;
        return searched();
    case Command::SearchCandidates:
        return candidatesSearched(r);
    case Command::Fetch:
        if (!ok)
            return unexpected(&r);
        if (++fetchesDone_ < fetches_.size())
            return sendFetches();
        return listRead();
    case Command::List:
        return trashListed(r);
    case Command::SelectTrash:
        return trashSelected(r);
    case Command::Store:
    case Command::Move:
        return chunkAnswered(r, sent);
    case Command::Expunge:
        return expungeAnswered(r, sent);
    case Command::SearchDeleted:
        return deletedSearched(r);
    case Command::ExpungeAll:
        return expungedAll(r);
    case Command::Unflag:
        return unflagAnswered();
    case Command::Logout:
        return endAs(CleanEnd::Deleted);
    }
}

void ImapDialogue::capabilitiesKnown() {
    if (loggedIn_) {
        QByteArray batch;
        select(batch, false);
        return flush(batch);
    }
    const SecurityMode mode = run_.request.security;
    if (secured_ || mode == SecurityMode::None)
        return login();
    if (listed("STARTTLS"))
        return startTls();
    if (mode == SecurityMode::StartTls)
        return endAs(CleanEnd::SecureConnectionNotOffered, nullptr, &box::SecureNotOffered);
    // Beyond this computer a password in plain text can be read on the way.
    if (!isLoopbackAddress(run_.connection.remoteAddress())) {
        CleanOutcome o = run_.outcome(CleanEnd::SecureConnectionNotOffered);
        o.boxText = box::PlainTextRefused.toString().arg(run_.window.plainTextSwitch());
        return run_.end(o, &box::PlainTextRefused);
    }
    login();
}

void ImapDialogue::startTls() {
    send(Command::StartTls, "STARTTLS", QStringLiteral("STARTTLS"));
}

void ImapDialogue::login() {
    const QString user = run_.state.POPUser;
    // Trimmed, as the start of the clean checked it and as POP3 sends it.
    const QString secret = trimmed(run_.request.credential ? run_.request.credential() : QString());
    if (run_.request.credentialKind == CredentialKind::AccessToken) {
        QStringList mechanisms;
        for (const QByteArray& c : std::as_const(capabilities_))
            if (c.startsWith("AUTH="))
                mechanisms << QString::fromLatin1(c.mid(5));
        const std::optional<SaslMechanism> mechanism = chooseSaslMechanism(mechanisms);
        if (!mechanism)
            return endAs(CleanEnd::OAuth2NotOffered);
        saslToken_ = true;
        const QString name = saslMechanismName(*mechanism);
        run_.tally.saslMechanism = name;
        const QByteArray response =
            *mechanism == SaslMechanism::XOAuth2
                ? xoauth2Response(user, secret)
                : oauthBearerResponse(user, run_.state.POPHost, run_.state.CleanPort, secret);
        const QByteArray command = "AUTHENTICATE " + name.toLatin1();
        // A refused token is answered with a challenge, which the next line would answer: nothing
        // goes behind it.
        QByteArray batch;
        run_.window.showStatus(QString::fromLatin1(command));
        if (listed("SASL-IR"))
            queue(batch, Command::Authenticate, command + ' ' + response, 0, replyDeadline());
        else
            queue(batch, Sent{QByteArray(), Command::Authenticate, 0, replyDeadline(), command, false, false,
                              response});
        return flush(batch);
    }
    // A password: LOGIN, unless the server takes it only through SASL. A one-line login has
    // SELECT and UID SEARCH ALL behind it in the same write: refused, it leaves them refused too,
    // as nothing can be selected before a login.
    QByteArray batch;
    if (listed("LOGINDISABLED") && listed("AUTH=PLAIN")) {
        const QByteArray plain = (QByteArray(1, '\0') + user.toUtf8() + '\0' + secret.toUtf8()).toBase64();
        run_.window.showStatus(QStringLiteral("AUTHENTICATE PLAIN"));
        if (!listed("SASL-IR")) {
            queue(batch, Sent{QByteArray(), Command::Authenticate, 0, replyDeadline(), "AUTHENTICATE PLAIN",
                              false, false, plain});
            return flush(batch);
        }
        queue(batch, Command::Authenticate, "AUTHENTICATE PLAIN " + plain, 0, replyDeadline());
    } else {
        run_.window.showStatus(QStringLiteral("LOGIN ") + user + QStringLiteral(" *****"));
        queue(batch, Command::Login, "LOGIN " + imapQuoted(user.toUtf8()) + ' ' + imapQuoted(secret.toUtf8()),
              0, replyDeadline());
    }
    select(batch, true);
    flush(batch);
}

void ImapDialogue::loggedIn(const ImapResponse& r) {
    run_.window.showStatus(imapShownLine(lastText_));
    if (!saslToken_)
        run_.window.passwordAccepted();
    loggedIn_ = true;
    // The list may grow once the user is known: asked for unless the answer gave it.
    QByteArray batch;
    if (r.code == "CAPABILITY") {
        takeCapabilities(r.codeArguments);
        capabilitiesFresh_ = true;
    } else {
        capabilitiesFresh_ = false;
        queue(batch, Command::CapabilityLoggedIn, "CAPABILITY", 0, replyDeadline());
    }
    if (!selectQueued_)
        select(batch, false);
    flush(batch);
}

void ImapDialogue::select(QByteArray& batch, bool behindLogin) {
    const QString folder = run_.request.folder.isEmpty() ? QStringLiteral("INBOX") : run_.request.folder;
    uidValidity_.reset();
    exists_ = 0;
    uids_.clear();
    searchDone_ = folderOpen_ = false;
    selectQueued_ = true;
    if (!behindLogin)
        run_.window.showStatus(QStringLiteral("SELECT ") + folder);
    // The search is harmless whatever SELECT's answer: read only, and its UIDs taken only once
    // that answer proved the folder.
    queue(batch, Command::Select, "SELECT " + imapQuoted(imapMailboxEncoded(folder)), 0, replyDeadline(),
          behindLogin);
    queue(batch, Command::Search, "UID SEARCH ALL", 0, replyDeadline(), true);
}

void ImapDialogue::selected(const ImapResponse& r) {
    run_.window.showStatus(imapShownLine(lastText_));
    if (r.status != ImapResponse::Status::Ok)
        return unexpected(&r); // no such folder, or not to be opened
    // Without UIDVALIDITY a UID names no message for certain; a folder opened read-only cannot
    // lose a message.
    if (!uidValidity_ || r.code == "READ-ONLY")
        return unexpected(&r);
    folderOpen_ = true;
    // UID SEARCH ALL is still under way: the filter's search goes right behind it.
    searchCandidates();
}

void ImapDialogue::searched() {
    std::sort(uids_.begin(), uids_.end());
    uids_.erase(std::unique(uids_.begin(), uids_.end()), uids_.end());
    CleanState& st = run_.state;
    st.MsgCount =
        qint32(std::min<std::size_t>(uids_.size(), std::size_t(std::numeric_limits<qint32>::max())));
    st.MsgBytes = 0;
    run_.counted = true;
    const QString round = run_.request.round > 1
                              ? QStringLiteral("Round ") + intToStr(run_.request.round) + QStringLiteral(": ")
                              : QString();
    // IMAP tells no folder's size without fetching every message's: the count alone is shown.
    const QString shown = round + intToStr(st.MsgCount) + QStringLiteral(" message(s) detected");
    run_.window.showStatus(shown);
    run_.window.mailboxCounted(st.MsgCount, shown);

    switch (run_.request.plan) {
    case CleanPlan::CountOnly:
        return endAs(CleanEnd::Counted);
    case CleanPlan::Check: {
        UidlHashes listed;
        const QByteArray validity = QByteArray::number(*uidValidity_) + '.';
        for (const quint32 uid : uids_)
            listed.add(validity + QByteArray::number(uid));
        listed.finish();
        run_.tally.listed = listed;
        return endAs(CleanEnd::Counted);
    }
    case CleanPlan::Select:
        if (uids_.empty() && run_.request.chosen.isEmpty())
            return endAs(CleanEnd::AlreadyEmpty);
        return readList();
    case CleanPlan::DeleteAll:
    case CleanPlan::DeleteListed:
        break;
    }
    if (uids_.empty())
        return endAs(CleanEnd::AlreadyEmpty);
    if (run_.request.plan == CleanPlan::DeleteListed) {
        // Numbers as the folder was counted: the n-th message in UID order.
        std::vector<quint32> chosen;
        for (const qint32 n : std::as_const(run_.request.messages))
            if (n >= 1 && std::size_t(n) <= uids_.size())
                chosen.push_back(uids_[std::size_t(n - 1)]);
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        uids_ = std::move(chosen);
    }
    if (!goAhead(run_))
        return;
    deleteUids();
}

void ImapDialogue::logout() {
    send(Command::Logout, "LOGOUT", QStringLiteral("LOGOUT"));
    // The expunges' answers made the deletions final; LOGOUT's would only say goodbye, a round trip
    // later. Ended now, the close still delivers it. Only with LOGOUT written and alone in flight:
    // a LOGOUT held back by a wait would never go, an answer still awaited would be lost.
    if (!current() || !expungesConfirmed_ || throttled_ || sent_.size() != 1 ||
        sent_.front().command != Command::Logout)
        return;
    logoutUnanswered_ = true;
    endAs(CleanEnd::Deleted);
}

void ImapDialogue::endAs(CleanEnd end, const ImapResponse*, const BoxText* box) {
    CleanOutcome o = run_.outcome(end);
    o.serverReply = imapShownLine(lastText_);
    o.marked = marked_;
    o.refused = refused_;
    if (end == CleanEnd::Deleted) {
        // The expunges are the commit: each "OK" said its messages are gone.
        o.quitSent = true;
        o.quitConfirmed = true;
        o.lastUnanswered = logoutUnanswered_;
        // A batch's ids stand for what it deleted only when every one of them went.
        if (o.refused > 0 || o.marked != total_)
            o.markedIds.reset();
        if (othersMarked_) {
            box = &box::NotAllDeleted;
            o.boxText = box::NotAllDeleted.toString().arg(intToStr(o.refused), intToStr(o.count)) + u'\n' +
                        QString::fromLatin1(box::OthersMarkedForDeletion);
        }
    }
    run_.end(o, box);
}

void ImapDialogue::unexpected(const ImapResponse*, const QByteArray& raw) {
    CleanOutcome o = run_.outcome(CleanEnd::UnexpectedReply);
    o.serverReply = imapShownLine(raw.isEmpty() ? lastText_ : raw);
    o.marked = marked_;
    o.refused = refused_;
    run_.end(o);
}

void ImapDialogue::overlong() {
    CleanOutcome o = run_.outcome(CleanEnd::UnexpectedReply);
    o.replyTooLong = true;
    o.marked = marked_;
    o.refused = refused_;
    run_.end(o);
}

} // namespace plsr
