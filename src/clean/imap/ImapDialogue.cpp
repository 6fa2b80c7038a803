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

#include <algorithm>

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
    deleting_ = expungesConfirmed_ = false;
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
        run_.connection.expectReply(ReplyDeadlineMs);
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
        run_.connection.expectReply(ReplyDeadlineMs); // the greeting, now encrypted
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
        run_.connection.expectReply(sent_.front().deadlineMs); // the server is still answering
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
    sent_.erase(at);
    if (sent_.empty())
        run_.connection.replyArrived();
    else
        run_.connection.expectReply(sent_.front().deadlineMs);
    tagged(*r, sent);
}

void ImapDialogue::send(Command command, const QByteArray& line, const QString& shown, std::size_t chunk,
                        int deadlineMs) {
    if (!current())
        return;
    const QByteArray tag = 'p' + QByteArray::number(++nextTag_);
    sent_.push_back(Sent{tag, command, chunk, deadlineMs});
    if (!shown.isEmpty())
        run_.window.showStatus(shown);
    run_.connection.sendText(tag + ' ' + line + "\r\n");
    run_.connection.expectReply(sent_.front().deadlineMs);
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
        if (!awaiting(Command::Search))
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
        run_.connection.expectReply(ReplyDeadlineMs);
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
        if (!ok)
            return unexpected(&r);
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
    case Command::Expunge:
    case Command::Move:
        return chunkAnswered(r, sent);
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
    if (loggedIn_)
        return select();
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
        if (listed("SASL-IR"))
            return send(Command::Authenticate, command + ' ' + response, QString::fromLatin1(command));
        saslInitial_ = response;
        return send(Command::Authenticate, command, QString::fromLatin1(command));
    }
    // A password: LOGIN, unless the server takes it only through SASL.
    if (listed("LOGINDISABLED") && listed("AUTH=PLAIN")) {
        const QByteArray plain = (QByteArray(1, '\0') + user.toUtf8() + '\0' + secret.toUtf8()).toBase64();
        if (listed("SASL-IR"))
            return send(Command::Authenticate, "AUTHENTICATE PLAIN " + plain,
                        QStringLiteral("AUTHENTICATE PLAIN"));
        saslInitial_ = plain;
        return send(Command::Authenticate, "AUTHENTICATE PLAIN", QStringLiteral("AUTHENTICATE PLAIN"));
    }
    send(Command::Login, "LOGIN " + imapQuoted(user.toUtf8()) + ' ' + imapQuoted(secret.toUtf8()),
         QStringLiteral("LOGIN ") + user + QStringLiteral(" *****"));
}

void ImapDialogue::loggedIn(const ImapResponse& r) {
    run_.window.showStatus(imapShownLine(lastText_));
    if (!saslToken_)
        run_.window.passwordAccepted();
    loggedIn_ = true;
    // The list may grow once the user is known.
    if (r.code == "CAPABILITY") {
        takeCapabilities(r.codeArguments);
        return select();
    }
    capabilitiesFresh_ = false;
    send(Command::Capability, "CAPABILITY", QStringLiteral("CAPABILITY"));
}

void ImapDialogue::select() {
    const QString folder = run_.request.folder.isEmpty() ? QStringLiteral("INBOX") : run_.request.folder;
    uidValidity_.reset();
    exists_ = 0;
    send(Command::Select, "SELECT " + imapQuoted(imapMailboxEncoded(folder)),
         QStringLiteral("SELECT ") + folder);
}

void ImapDialogue::selected(const ImapResponse& r) {
    run_.window.showStatus(imapShownLine(lastText_));
    if (r.status != ImapResponse::Status::Ok)
        return unexpected(&r); // no such folder, or not to be opened
    // Without UIDVALIDITY a UID names no message for certain; a folder opened read-only cannot
    // lose a message.
    if (!uidValidity_ || r.code == "READ-ONLY")
        return unexpected(&r);
    uids_.clear();
    send(Command::Search, "UID SEARCH ALL", QStringLiteral("UID SEARCH ALL"));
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
