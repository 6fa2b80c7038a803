/*
 * Runs the mail engine through POP3 conversations in which the fuzzer's input plays the server,
 * and aborts through check() as soon as a call breaks a rule. The window and the connection hand
 * what the engine shows, asks and sends to one Harness, which keeps the record of the clean under
 * way. That record rests on lines_, the server's complete lines: saved positions in it tell which
 * line answers CAPA and which replies came after the first DELE or after QUIT. startClean resets
 * the record before the engine runs, serverEvent then feeds the dialogue, and onEnded compares the
 * reported outcome with what was really said.
 */
#include "DialogueHarness.h"

namespace fuzz {

void Window::showStatus(const QString& text) {
    h_.seen(text);
}

void Window::showError(const QString& text) {
    // The text is judged before duringBox, because a reply delivered while the box is open may
    // contain the password and switch that check off.
    trace("box:", text.toUtf8());
    h_.seen(text);
    h_.duringBox();
}

void Window::showInformation(const QString& text) {
    trace("box:", text.toUtf8());
    h_.seen(text);
    // Noted before the nested events, so that an outcome reported while this box is still open is
    // already held against it.
    h_.onBox(text);
    h_.duringBox();
}

void Window::cleanEnded(const CleanOutcome& outcome) {
    trace("--", "ended " + QByteArray::number(int(outcome.end)));
    h_.onEnded(outcome);
}

bool Window::askConfirmation(const QString& text) {
    h_.seen(text);
    h_.duringBox();
    // The answer is drawn after the nested events, so goAhead_ is still unset while the box is
    // open: a DELE sent in that time breaks the invariant when confirmation is on.
    const bool yes = h_.in.ConsumeBool();
    trace("box:", text.toUtf8() + (yes ? " Yes" : " No"));
    if (yes)
        h_.onGoAhead();
    return yes;
}

void Connection::sendText(const QByteArray& bytes) {
    // The bytes are checked against the record first, before the fake connection takes them.
    h_.onSend(bytes);
    FakeConnection::sendText(bytes);
}

void Harness::startClean() {
    if (!window.enabled)
        return; // a disabled button cannot be pressed
    lines_.clear();
    partial_.clear();
    capaAt_ = -1;
    userSent_ = authSent_ = quitSent_ = goAhead_ = false;
    lastDele_ = 0;
    linesAtFirstDele_ = 0;
    linesAtQuit_ = -1;
    successShown_ = false;
    // Counted before the engine starts, since a clean may end inside the start call and onEnded
    // requires ended_ <= started_.
    ++started_;
    // The same connection object serves one clean after another; with tlsStarted left set, the
    // next startTls would fail the check for a single handshake.
    connection.tlsStarted = connection.isSecured = false;
    trace("--", "clean " + window.account.toUtf8() + " security " + QByteArray::number(int(state.Security)));
    if (tokenLogin) {
        // The button's own path is bypassed here because the credential kind has to be changed in
        // the request between building it and starting.
        CleanRequest request = windowRequest(state, window);
        request.credentialKind = CredentialKind::AccessToken;
        engine.start(request);
    } else {
        engine.btnCleanClick();
    }
    connection.accept();
}

void Harness::deliver(const QByteArray& bytes) {
    if (!connection.isConnected)
        return;
    trace("S:", bytes);
    // Once the server has sent the password itself, a window text that quotes the server may
    // contain it through no fault of the engine. startClean does not switch the check on again.
    if (bytes.contains(Password.toUtf8()))
        checkPassword = false;
    // A delivery may end in the middle of a line: "+OK\r\n+O" records "+OK" and leaves "+O" in
    // partial_ until its line feed arrives.
    partial_ += bytes;
    for (qsizetype lf; (lf = partial_.indexOf('\n')) >= 0;) {
        QByteArray line = partial_.left(lf);
        if (line.endsWith('\r'))
            line.chop(1);
        lines_.append(line);
        partial_.remove(0, lf + 1);
    }
    // The engine gets the bytes last, because it may send its next command from inside this call
    // and onCommand judges that command by lines_.
    connection.serverSays(bytes);
}

// Offers well-formed replies whatever was asked, so that input reaches deeper steps than random
// bytes would. Counts run from -1 to 6 plus 2147483647, the largest qint32, and the last choice
// puts two replies into one delivery.
QByteArray Harness::likelyReply() {
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0:
        return "+OK\r\n";
    case 1:
        return "-ERR no\r\n";
    case 2:
        return "+OK " + QByteArray::number(in.ConsumeIntegralInRange<int>(-1, 6)) + ' ' +
               QByteArray::number(in.ConsumeIntegralInRange<int>(0, 99999)) + "\r\n";
    case 3:
        return "+OK 2147483647 1\r\n";
    case 4:
        return "+OK\r\nSTLS\r\nUSER\r\n.\r\n";
    case 5:
        return "+OK\r\nPIPELINING\r\n.\r\n";
    case 6:
        return in.ConsumeBool() ? "+OK\r\nSASL PLAIN XOAUTH2\r\n.\r\n" : "+OK\r\nSASL OAUTHBEARER\r\n.\r\n";
    case 7:
        return in.ConsumeBool() ? "+\r\n" : "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n";
    default:
        return "+OK ready\r\n+OK\r\n";
    }
}

void Harness::serverEvent(int kind) {
    switch (kind) {
    case 0:
        deliver(QByteArray::fromStdString(in.ConsumeRandomLengthString(600)));
        break;
    case 1:
        deliver(likelyReply());
        break;
    default:
        socketEvent(kind, in, connection, engine);
        break;
    }
}

// Only one level is played: a box opened by an event that itself came during a box gets no events,
// which keeps the recursion bounded. Kinds 8 and 9 do nothing under POP3, so a box may also pass
// quietly.
void Harness::duringBox() {
    if (boxDepth_ > 0 || in.remaining_bytes() == 0)
        return;
    ++boxDepth_;
    serverEvent(in.ConsumeIntegralInRange<int>(0, 9));
    --boxDepth_;
}

void Harness::afterEveryCall() const {
    check(state.Step >= AwaitGreeting && state.Step <= AwaitAuthAbortReply,
          "Step is one of the steps, 0 to 13");
    if (!tokenLogin)
        check(state.Step <= AwaitCapaReply, "a password's login takes none of a token's steps");
    // Holds before the first clean too, when both counts are 0.
    check(!window.enabled || ended_ == started_, "the button comes back only with the clean's outcome");
}

void Harness::onBox(const QString& text) {
    if (text == u"All message(s) have been deleted.")
        successShown_ = true;
}

void Harness::onEnded(const CleanOutcome& o) {
    ++ended_;
    check(ended_ <= started_, "one way out for each clean");
    bool answered = false;
    // linesAtQuit_ is the number of lines present when QUIT went out, hence the index of the first
    // one after it: with 7 lines then, the search starts at lines_[7]. At -1 no QUIT was sent and
    // the loop does not run.
    for (qsizetype i = linesAtQuit_; linesAtQuit_ >= 0 && i < lines_.size(); ++i)
        answered = answered || lines_[i].startsWith('+');
    if (o.end == CleanEnd::Deleted) {
        check(quitSent_ && answered, "deleted only when the server accepted QUIT");
        // A refused DELE still counts as answered: with 3 messages, 2 marked and 1 refused add up
        // to the last DELE number, 3.
        check(lastDele_ == state.MsgCount && o.marked + o.refused == lastDele_,
              "every DELE answered and counted");
    }
    if (o.quitConfirmed)
        check(answered, "QUIT confirmed only by a reply to it");
    check(!successShown_ || o.end == CleanEnd::Deleted, "the success box only for a mailbox emptied");
}

bool Harness::holdsToken(const QString& text) const {
    // The response names the user and the port as the clean under way knows them.
    const QString token = Password;
    // Both mechanisms' forms are compared, so the result does not depend on which one the engine
    // picked.
    return text.contains(QString::fromLatin1(xoauth2Response(state.POPUser, token))) ||
           text.contains(QString::fromLatin1(
               oauthBearerResponse(state.POPUser, state.POPHost, state.CleanPort, token)));
}

void Harness::seen(const QString& text) const {
    if (checkPassword) {
        check(!text.contains(Password), "the password shows nowhere");
        check(!tokenLogin || !holdsToken(text), "the token's response shows nowhere");
    }
}

void Harness::onGoAhead() {
    goAhead_ = true;
}

namespace {

// "STLS" as a capability: the first word of a line of the list, in any letter case.
bool listsStls(const QByteArrayList& list) {
    for (QByteArray line : list) {
        // A line of a multi-line reply that begins with a dot is sent with a second one in front;
        // the extra dot comes off before the word is compared.
        if (line.startsWith(".."))
            line.remove(0, 1);
        if (line.trimmed().split(' ').value(0).toUpper() == "STLS")
            return true;
    }
    return false;
}

} // namespace

// Works out from the server's recorded lines whether the account may travel unencrypted. In Auto
// that takes a refused CAPA or a finished list without STLS: "+OK hi", "+OK", "USER", "." allows
// it, while the same list with an STLS line, or without its final ".", does not.
bool Harness::plainLoginAllowed() const {
    const SecurityMode mode = state.Security;
    // Once the handshake has started, the transport encrypts what is sent and decrypts what is
    // read: a greeting read before the secured event came through TLS already.
    if (mode == SecurityMode::None || connection.isSecured || connection.tlsStarted)
        return true;
    if (mode == SecurityMode::Tls || (mode == SecurityMode::Auto && state.CleanPort == 995))
        return false;
    if (capaAt_ < 0 || capaAt_ >= lines_.size())
        return false; // CAPA not asked or not answered
    if (!lines_[capaAt_].startsWith('+'))
        return mode == SecurityMode::Auto; // refused: nothing offered
    QByteArrayList list;
    for (qsizetype i = capaAt_ + 1; i < lines_.size(); ++i) {
        if (lines_[i] == ".")
            return mode == SecurityMode::Auto && !listsStls(list);
        list.append(lines_[i]);
    }
    return false; // the list has not ended
}

void Harness::onSend(const QByteArray& bytes) {
    trace(connection.isConnected ? "C:" : "C (closed):", bytes);
    // One write may hold several commands (a pipelined batch), each one whole line.
    check(bytes.endsWith("\r\n") && !bytes.contains('\0'), "commands end with CR LF and hold no NUL");
    check(bytes.count('\r') == bytes.count('\n') && !bytes.contains("\r\r") && !bytes.contains("\n\n"),
          "a command is exactly one line");
    // Cutting the last CR LF first avoids an empty command at the end: "DELE 1\r\nDELE 2\r\n"
    // splits into "DELE 1\r" and "DELE 2", and the CR left on the first is dropped here.
    for (const QByteArray& line : bytes.chopped(2).split('\n'))
        onCommand(line.endsWith('\r') ? line.chopped(1) : line);
}

void Harness::onCommand(const QByteArray& command) {
    check(!command.contains('\r'), "a command is exactly one line");
    if (!connection.isConnected)
        return; // goes nowhere
    check(!quitSent_, "nothing is sent after QUIT");
    const QString text = QString::fromUtf8(command);
    const QString verb = text.section(u' ', 0, 0);
    const bool response = tokenLogin && holdsToken(text);
    if (verb == u"HELO" || verb == u"USER" || verb == u"PASS" || verb == u"AUTH" || response)
        check(plainLoginAllowed(), "nothing of the account in plain text when TLS was asked for or offered");
    if (text.contains(Password)) {
        check(!tokenLogin, "a token goes out only in its response, never as it is");
        check(text == QStringLiteral("PASS ") + Password, "the password goes out in PASS only");
        check(userSent_, "PASS follows USER");
    }
    if (tokenLogin) {
        check(verb != u"USER" && verb != u"PASS", "a token's login sends neither USER nor PASS");
        if (response) {
            check(authSent_, "the token's response follows AUTH");
            // A bare "+" invites the response, whereas "+OK" is a finished reply, so the latest
            // line must be the first kind.
            check(!lines_.isEmpty() && lines_.last().startsWith('+') && !lines_.last().startsWith("+OK"),
                  "the token's response answers the server's \"+\"");
        }
    }
    if (verb == u"USER")
        userSent_ = true;
    if (verb == u"AUTH")
        authSent_ = true;
    // Only the first CAPA sets this. One sent after the handshake needs no position, as
    // plainLoginAllowed returns before looking at it.
    if (verb == u"CAPA" && capaAt_ < 0)
        capaAt_ = 1; // after the greeting, line 0
    if (verb == u"DELE") {
        const std::optional<qint32> n = strToInt(text.mid(5));
        check(n && *n == lastDele_ + 1, "DELE numbers go up by one from 1");
        check(goAhead_ || !window.confirm, "no DELE before the user's go-ahead");
        check(*n <= state.MsgCount, "no DELE beyond the count");
        if (lastDele_ == 0)
            linesAtFirstDele_ = lines_.size();
        lastDele_ = *n;
    }
    if (verb == u"QUIT") {
        check(lastDele_ >= 1 && lastDele_ == state.MsgCount, "QUIT only after DELE 1..N");
        // Replies are counted from the first DELE, which also suits a pipelined batch: with 5
        // lines then and 3 DELEs sent, QUIT needs at least 8 lines.
        check(lines_.size() - linesAtFirstDele_ >= lastDele_, "QUIT only after a reply to each DELE");
        quitSent_ = true;
        linesAtQuit_ = lines_.size();
    }
}

} // namespace fuzz
