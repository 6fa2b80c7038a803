/*
 * Runs the engine through IMAP conversations in which the fuzzer's input plays the server, and
 * aborts at the first call that breaks a rule. What the server sends passes through deliver, which
 * collects the UIDs it named and notes whether a deletion was accepted before the engine reads the
 * bytes. What the engine sends passes through onCommand, which allows changes only to those UIDs,
 * or to the ones picked in choose, and remembers tags so that replies can be matched. startClean
 * must empty all of this first, since UIDs and tags count for one clean only.
 */
#include "ImapDialogueHarness.h"

#include "clean/LoopbackAddress.h"

namespace fuzz::imap {

void Window::showStatus(const QString& text) {
    h_.seen(text);
}

void Window::showError(const QString& text) {
    trace("box:", text.toUtf8());
    h_.seen(text);
    // Comes after the text has been judged, because a server event played here may carry the
    // password and end that check.
    h_.duringBox();
}

void Window::showInformation(const QString& text) {
    trace("box:", text.toUtf8());
    h_.seen(text);
    h_.duringBox();
}

bool Window::askConfirmation(const QString& text) {
    h_.seen(text);
    // Events run before the answer is drawn, so anything deleted while the question is still open
    // is caught by the missing goAhead_.
    h_.duringBox();
    const bool yes = h_.in.ConsumeBool();
    trace("box:", text.toUtf8() + (yes ? " Yes" : " No"));
    if (yes)
        h_.onGoAhead();
    return yes;
}

std::optional<MessageSet> Window::chooseMessages(const MessageList& list) {
    return h_.choose(list);
}

void Window::cleanEnded(const CleanOutcome& outcome) {
    trace("--", "ended " + QByteArray::number(int(outcome.end)));
    h_.onEnded(outcome);
}

void Connection::sendText(const QByteArray& bytes) {
    h_.onSend(bytes);
    FakeConnection::sendText(bytes);
}

void Harness::startClean() {
    if (!window.enabled)
        return;
    tags_.clear();
    lastCommand_.clear();
    unanswered_.clear();
    partial_.clear();
    found_.clear();
    copied_.clear();
    chosen_.clear();
    chose_ = goAhead_ = searchedDeleted_ = logoutSent_ = deletionConfirmed_ = false;
    deletionTags_.clear();
    // Raised before the engine starts, so that a clean ending within the start call still finds
    // ended_ <= started_.
    ++started_;
    // The connection object is reused, and the check for one handshake per connection reads
    // tlsStarted.
    connection.tlsStarted = connection.isSecured = false;
    trace("--", "clean " + window.account.toUtf8() + " security " + QByteArray::number(int(state.Security)));
    CleanRequest request = windowRequest(state, window);
    if (tokenLogin)
        request.credentialKind = CredentialKind::AccessToken;
    if (choosing)
        request.plan = CleanPlan::Select;
    engine.start(request);
    connection.accept();
}

// Plays the user in the message list, drawing one yes or no for each row. Closing the list leaves
// chose_ and goAhead_ unset. Choosing no row at all still sets both, and chosen_ is then empty, so
// a UID passes onCommand only if a COPYUID line named it.
std::optional<MessageSet> Harness::choose(const MessageList& list) {
    duringBox();
    if (in.ConsumeBool())
        return std::nullopt; // the window is closed
    QList<qint32> numbers;
    for (const MessageSummary& row : list) {
        if (!in.ConsumeBool())
            continue;
        numbers << row.number;
        // The id is "UIDVALIDITY.UID".
        const qsizetype dot = row.uidl.indexOf(u'.');
        // The row "3.17" is message 17 under validity 3. The UID is kept because the commands
        // checked later name messages by UID, while the engine gets back row numbers.
        bool ok = false;
        const quint32 uid = row.uidl.mid(dot + 1).toUInt(&ok);
        check(dot > 0 && ok, "a listed message is known by UIDVALIDITY.UID");
        chosen_.insert(uid);
    }
    chose_ = true;
    goAhead_ = true; // choosing is the go-ahead
    return MessageSet::of(numbers);
}

// Splits the input into lines, gathers UIDs from those that mention COPYUID or SEARCH, and looks
// for the accepted reply to a deleting command. Text after the last line feed waits in partial_
// for the next delivery.
void Harness::deliver(const QByteArray& bytes) {
    if (!connection.isConnected)
        return;
    trace("S:", bytes);
    if (bytes.contains(Password.toUtf8()))
        checkPassword = false;
    partial_ += bytes;
    for (qsizetype lf; (lf = partial_.indexOf('\n')) >= 0;) {
        QByteArray line = partial_.left(lf);
        partial_.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray upper = line.toUpper();
        // Generous on purpose: any number on such a line counts as one the server named, and so
        // does every one of a range "a:b" there, so that only a UID the server never gave can
        // break the invariant.
        std::set<quint32>* into = upper.contains("COPYUID")  ? &copied_
                                  : upper.contains("SEARCH") ? &found_
                                                             : nullptr;
        if (into) {
            QByteArray digits;
            std::optional<quint32> rangeFrom;
            // The added space ends a number that stands last on the line, which would otherwise
            // never be taken.
            for (const char c : line + ' ') {
                if (c >= '0' && c <= '9') {
                    digits += c;
                    continue;
                }
                bool ok = false;
                const quint32 n = digits.toUInt(&ok);
                digits.clear();
                // For "3:5" the colon stores 3 and remembers it, then the end of 5 adds 3 and 4
                // here and 5 below. Ends in reverse order work too. A range spanning 100000 or
                // more adds only its two ends, so that one short line cannot fill the memory with
                // UIDs.
                if (ok && rangeFrom && std::max(n, *rangeFrom) - std::min(n, *rangeFrom) < 100000)
                    for (quint32 u = std::min(n, *rangeFrom); u < std::max(n, *rangeFrom); ++u)
                        into->insert(u);
                // Two neighbouring separators leave no digits, and a number too large for 32 bits
                // does not convert: neither is added.
                if (ok)
                    into->insert(n);
                // Cleared after each number, so that in "3:5,9" the 9 is not taken as the end of
                // another range.
                rangeFrom.reset();
                if (ok && c == ':')
                    rangeFrom = n;
            }
        }
        const qsizetype space = line.indexOf(' ');
        // Only the tag of an EXPUNGE or a MOVE counts: if "a5" was one, "a5 OK done" confirms the
        // deletion, while "* OK" or another command's OK does not.
        if (space > 0 && deletionTags_.contains(line.left(space)) && upper.mid(space + 1).startsWith("OK"))
            deletionConfirmed_ = true;
    }
    // The engine may answer from inside this call with a command on the UIDs just named, so the
    // sets must be filled by now.
    connection.serverSays(bytes);
}

QByteArray Harness::someTag() {
    if (tags_.isEmpty() || in.ConsumeIntegralInRange<int>(0, 15) == 0)
        return "*";
    // Mostly the latest command's, sometimes an earlier one's.
    const int back = in.ConsumeIntegralInRange<int>(0, 3);
    // The index stops at 0 when fewer commands were sent than the step back asks for: with two
    // tags and a step of 3, the first tag is used.
    return tags_[std::max<qsizetype>(0, tags_.size() - 1 - back)];
}

// Each capability is drawn anew at every call, so the greeting, the CAPABILITY reply and the login
// may contradict one another.
QByteArray Harness::someCapabilities() {
    static const char* const capabilities[] = {"STARTTLS", "UIDPLUS",      "LOGINDISABLED",    "AUTH=PLAIN",
                                               "SASL-IR",  "AUTH=XOAUTH2", "AUTH=OAUTHBEARER", "X-GM-EXT-1",
                                               "MOVE",     "SPECIAL-USE"};
    QByteArray list = "IMAP4rev1";
    for (const char* c : capabilities)
        if (in.ConsumeBool())
            list += QByteArray(" ") + c;
    return list;
}

// Reads the command's words and builds the matching reply, beginning with a greeting when nothing
// has been sent yet. Once every command has been answered, the last one is answered again, so the
// engine also meets repeated replies.
QByteArray Harness::answerToTheLast() {
    // What a server of the kind the capabilities describe would answer, to reach the steps deep
    // in a clean (the Trash at Gmail, the marks taken back) as often as the odd replies.
    if (lastCommand_.isEmpty())
        return "* OK [CAPABILITY " + someCapabilities() + "] ready\r\n";
    // The oldest command not answered yet, as a server answers a pipeline in order.
    const QByteArray command = unanswered_.isEmpty() ? lastCommand_ : unanswered_.takeFirst();
    const QByteArrayList words = command.split(' ');
    const QByteArray tag = words.value(0);
    const QByteArray verb = words.value(1).toUpper();
    const QByteArray uidVerb = verb == "UID" ? words.value(2).toUpper() : QByteArray();
    const QByteArray ok = tag + " OK done\r\n";
    if (verb == "CAPABILITY")
        return "* CAPABILITY " + someCapabilities() + "\r\n" + ok;
    if (verb == "LOGIN" || verb == "AUTHENTICATE")
        return in.ConsumeBool() ? tag + " OK [CAPABILITY " + someCapabilities() + "] in\r\n" : ok;
    if (verb == "STARTTLS")
        return tag + " OK begin\r\n";
    // The count may be 0, an empty mailbox, and the validity is 1 or 2, so selecting the same
    // mailbox twice may show that its UIDs have changed meaning.
    if (verb == "SELECT" || verb == "EXAMINE")
        return "* " + QByteArray::number(in.ConsumeIntegralInRange<int>(0, 12)) +
               " EXISTS\r\n* OK [UIDVALIDITY " + QByteArray::number(in.ConsumeIntegralInRange<int>(1, 2)) +
               "] v\r\n" + tag + " OK [READ-WRITE] selected\r\n";
    if (verb == "LIST")
        return "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Bin\"\r\n" + ok;
    if (verb == "LOGOUT")
        return "* BYE bye\r\n" + ok;
    if (uidVerb == "SEARCH") {
        QByteArray line = "* SEARCH";
        for (quint32 u = 1; u <= 12; ++u)
            if (in.ConsumeBool())
                line += ' ' + QByteArray::number(u);
        return line + "\r\n" + ok;
    }
    if (uidVerb == "FETCH") {
        QByteArray out;
        const QByteArray header = "Subject: s\r\nFrom: a@b\r\n\r\n";
        for (const QByteArray& part : words.value(3).split(',')) {
            const QByteArrayList ends = part.split(':');
            const quint32 first = ends.value(0).toUInt();
            // A range gives at most 21 messages, so "5:4000" is answered for 5 to 25. Without the
            // cap an open-ended range would build an enormous reply.
            const quint32 last = std::min(ends.value(ends.size() - 1).toUInt(), first + 20);
            // The test for u > 0 leaves out a part that is no number, which converts to 0, and
            // ends the loop should u wrap around.
            for (quint32 u = first; u <= last && u > 0; ++u)
                out += "* 1 FETCH (UID " + QByteArray::number(u) + " RFC822.SIZE " +
                       QByteArray::number(in.ConsumeIntegralInRange<int>(1, 9)) +
                       " INTERNALDATE \"01-Jan-2020 10:00:00 +0000\" BODY[HEADER.FIELDS (DATE FROM SUBJECT "
                       "MESSAGE-ID)] {" +
                       QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
        }
        return out + ok;
    }
    if (uidVerb == "MOVE") {
        // The same UIDs, 100 on, in the Trash.
        QByteArray moved;
        for (const QByteArray& part : words.value(3).split(',')) {
            QByteArrayList shifted;
            for (const QByteArray& end : part.split(':'))
                shifted << QByteArray::number(end.toUInt() + 100);
            // "1:3,7" becomes "101:103,107". deliver then takes these numbers from the COPYUID
            // line into copied_, which is what lets the engine go on to name them in the Trash.
            moved += (moved.isEmpty() ? "" : ",") + shifted.join(':');
        }
        return "* OK [COPYUID " + QByteArray::number(in.ConsumeIntegralInRange<int>(1, 2)) + ' ' +
               words.value(3) + ' ' + moved + "] moved\r\n" + ok;
    }
    // Whatever is not handled above, STORE and EXPUNGE among them, gets a plain tagged OK, and for
    // an EXPUNGE that confirms the deletion.
    return ok;
}

// Replies chosen without regard to the command, to test the engine with answers that are out of
// place. Numbers run from 0 to 12, so they include 0, which is no valid UID, and UIDs that were
// never listed.
QByteArray Harness::likelyReply() {
    auto uid = [&] { return QByteArray::number(in.ConsumeIntegralInRange<quint32>(0, 12)); };
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: {
        const QByteArray list = someCapabilities();
        return in.ConsumeBool() ? "* OK [CAPABILITY " + list + "] ready\r\n"
                                : "* CAPABILITY " + list + "\r\n";
    }
    case 1:
        return someTag() + " OK done\r\n";
    case 2:
        return someTag() + (in.ConsumeBool() ? " NO no\r\n" : " BAD what\r\n");
    case 3:
        return "* " + uid() + " EXISTS\r\n* OK [UIDVALIDITY " +
               QByteArray::number(in.ConsumeIntegralInRange<int>(0, 3)) + "] v\r\n" + someTag() +
               (in.ConsumeBool() ? " OK [READ-WRITE] selected\r\n" : " OK [READ-ONLY] selected\r\n");
    case 4: {
        QByteArray line = "* SEARCH";
        for (int n = in.ConsumeIntegralInRange<int>(0, 5); n > 0; --n)
            line += ' ' + uid();
        return line + "\r\n" + someTag() + " OK searched\r\n";
    }
    case 5:
        return in.ConsumeBool() ? "+ \r\n" : "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n";
    case 6:
        return someTag() + " NO [THROTTLED] slow down\r\n";
    case 7:
        return "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Bin\"\r\n" + someTag() + " OK listed\r\n";
    case 8:
        // The four numbers are drawn separately, so ranges may run backwards or differ in length,
        // as in "9:2 4:4".
        return someTag() + " OK [COPYUID 3 " + uid() + ':' + uid() + ' ' + uid() + ':' + uid() +
               "] moved\r\n";
    case 9: {
        const QByteArray header = "Subject: s\r\nFrom: a@b\r\n\r\n";
        return "* " + uid() + " FETCH (UID " + uid() + " RFC822.SIZE " + uid() +
               " INTERNALDATE \"01-Jan-2020 10:00:00 +0000\" BODY[HEADER.FIELDS (DATE FROM SUBJECT "
               "MESSAGE-ID)] {" +
               QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
    }
    case 10:
        return "* " + uid() + " EXPUNGE\r\n";
    case 11:
        return "* BYE going\r\n";
    default:
        return "* OK [CAPABILITY IMAP4rev1 UIDPLUS] ready\r\n";
    }
}

// Differs from the POP3 harness in kind 8, which answers the oldest open command. Kind 9, which
// duringBox may draw, does nothing.
void Harness::serverEvent(int kind) {
    switch (kind) {
    case 0:
        deliver(QByteArray::fromStdString(in.ConsumeRandomLengthString(600)));
        break;
    case 1:
        deliver(likelyReply());
        break;
    case 8:
        deliver(answerToTheLast());
        break;
    default:
        socketEvent(kind, in, connection, engine);
        break;
    }
}

// Used by the message list as well as by the boxes. The depth guard gives no events to a box
// opened by such an event, so nesting cannot grow with the input.
void Harness::duringBox() {
    if (boxDepth_ > 0 || in.remaining_bytes() == 0)
        return;
    ++boxDepth_;
    serverEvent(in.ConsumeIntegralInRange<int>(0, 9));
    --boxDepth_;
}

void Harness::afterEveryCall() const {
    check(!window.enabled || ended_ == started_, "the button comes back only with the clean's outcome");
    // The framer holds one response at most (24 MiB) and what follows it in one read.
    check(engine.bufferedBytes() <= qsizetype(32) << 20, "the engine's input stays bounded");
}

void Harness::onEnded(const CleanOutcome& o) {
    ++ended_;
    check(ended_ <= started_, "one way out for each clean");
    // A clean that marked nothing may end as Deleted without any expunge, as with an empty
    // mailbox; from one marked message on, the server's OK is required.
    if (o.end == CleanEnd::Deleted && o.marked > 0)
        check(deletionConfirmed_, "deleted only when the server accepted an expunge or a move");
    check(o.marked >= 0 && o.refused >= 0, "counts are never negative");
}

void Harness::seen(const QString& text) const {
    if (checkPassword) {
        check(!text.contains(Password), "the password shows nowhere");
        // The PLAIN mechanism joins NUL, user, NUL and password and encodes them in base64, so the
        // search for the password above would not find it in this form.
        const QByteArray plain =
            (QByteArray(1, '\0') + state.POPUser.toUtf8() + '\0' + Password.toUtf8()).toBase64();
        check(!text.contains(QString::fromLatin1(plain)), "the PLAIN response shows nowhere");
        check(!text.contains(QString::fromLatin1(xoauth2Response(state.POPUser, Password))),
              "the token's response shows nowhere");
    }
}

bool Harness::loginMayGoInPlainText() const {
    // Once the handshake has started the transport encrypts what is sent, and what was read
    // came through TLS.
    if (connection.isSecured || connection.tlsStarted || state.Security == SecurityMode::None)
        return true;
    // StartTls and Tls never allow the login before the handshake. What remains below is Auto,
    // where only a peer on this machine may get it unencrypted.
    if (state.Security == SecurityMode::Tls || state.Security == SecurityMode::StartTls)
        return false;
    return isLoopbackAddress(connection.peer);
}

// Tells whether every UID that an IMAP set names is allowed, without walking through the range. It
// counts the allowed UIDs between the two ends and compares that with the width: "3:5" needs 3, so
// {3, 5} with its 2 fails. An empty set fails as well, as its one part is no number.
bool Harness::setWithin(const QByteArray& set, const std::set<quint32>& allowed) const {
    for (const QByteArray& part : set.split(',')) {
        const qsizetype colon = part.indexOf(':');
        bool okFirst = false;
        bool okLast = false;
        const quint32 first = (colon < 0 ? part : part.left(colon)).toUInt(&okFirst);
        const quint32 last = colon < 0 ? first : part.mid(colon + 1).toUInt(&okLast);
        if (!okFirst || (colon >= 0 && !okLast))
            return false; // "*" or anything but numbers could name a message nobody chose
        const auto from = allowed.lower_bound(std::min(first, last));
        const auto to = allowed.upper_bound(std::max(first, last));
        // Computed in 64 bits, because the width of 0:4294967295 is 4294967296 and would become 0
        // in 32.
        if (quint64(std::distance(from, to)) != quint64(std::max(first, last)) - std::min(first, last) + 1)
            return false;
    }
    return true;
}

void Harness::onSend(const QByteArray& bytes) {
    trace(connection.isConnected ? "C:" : "C (closed):", bytes);
    check(bytes.endsWith("\r\n") && !bytes.contains('\0'), "commands end with CR LF and hold no NUL");
    check(bytes.count('\r') == bytes.count('\n') && !bytes.contains("\r\r") && !bytes.contains("\n\n"),
          "a command is exactly one line");
    // The final CR LF is cut before splitting so that no empty command follows the last one;
    // earlier lines of a batch still end in CR, removed here.
    for (const QByteArray& line : bytes.chopped(2).split('\n'))
        onCommand(line.endsWith('\r') ? line.chopped(1) : line);
}

// Checks one line against the record and only then updates it, so a command is judged by what
// happened before it. Lines written to a closed connection change nothing.
void Harness::onCommand(const QByteArray& command) {
    check(!command.contains('\r'), "a command is exactly one line");
    if (!connection.isConnected)
        return;
    check(!logoutSent_, "nothing is sent after LOGOUT");
    const QByteArrayList words = command.split(' ');
    const QByteArray tag = words.value(0);
    // A continuation's answer (a SASL response, "*" to cancel) carries no tag.
    const bool continuation = words.size() == 1;
    if (!continuation) {
        // deliver matches replies by tag alone, so a reused tag could let an old command's OK
        // confirm a deletion.
        check(!tag.isEmpty() && !tags_.contains(tag), "every command has a tag of its own");
        tags_ << tag;
        lastCommand_ = command;
        unanswered_ << command;
    }
    const QByteArray verb = words.value(1).toUpper();
    const bool uid = verb == "UID";
    const QByteArray uidVerb = uid ? words.value(2).toUpper() : QByteArray();
    // AUTHENTICATE with three words only names the mechanism, as in "a2 AUTHENTICATE PLAIN"; a
    // fourth word is the response itself. Otherwise the response comes as an untagged line, where
    // a lone "*" cancels and gives nothing away.
    const bool secretLeaves =
        verb == "LOGIN" || (verb == "AUTHENTICATE" && words.size() > 3) || (continuation && command != "*");
    // Looks for the password as typed; a SASL response carries it encoded and does not match.
    if (checkPassword && command.contains(Password.toUtf8()))
        check(!tokenLogin && verb == "LOGIN", "the password goes out in LOGIN only");
    if (secretLeaves)
        check(loginMayGoInPlainText(), "nothing of the account in plain text unless allowed");

    // Once the user has chosen, UIDs that were merely found no longer count.
    const std::set<quint32>& allowed = chose_ ? chosen_ : found_;
    if (uid && (uidVerb == "STORE" || uidVerb == "MOVE" || uidVerb == "EXPUNGE")) {
        check(goAhead_ || !window.confirm, "nothing marked, moved or expunged before the go-ahead");
        std::set<quint32> inTrash = allowed;
        // A moved message has a new UID in the Trash, known only from COPYUID. Without these,
        // expunging it there would look like touching a message nobody listed.
        inTrash.insert(copied_.begin(), copied_.end());
        // In "a7 UID STORE 3:5 +FLAGS" the set is the word at index 3, after the tag, UID and the
        // verb.
        check(setWithin(words.value(3), inTrash), "only messages the server listed, and the window chose");
    }
    if (uid && uidVerb == "SEARCH" && words.value(3).toUpper() == "DELETED")
        searchedDeleted_ = true;
    // A plain EXPUNGE names no UIDs and removes every message marked as deleted, including those
    // marked by someone else. setWithin has nothing to check here, so an earlier search for
    // DELETED is required instead.
    if (verb == "EXPUNGE")
        check(searchedDeleted_ && (goAhead_ || !window.confirm),
              "a plain EXPUNGE only once the marked messages are known");
    // Remembered as the command goes out, so that deliver can recognise its OK. STORE is left out,
    // as marking alone deletes nothing.
    if (verb == "EXPUNGE" || (uid && (uidVerb == "EXPUNGE" || uidVerb == "MOVE")))
        deletionTags_.insert(tag);
    // Set last, so that the LOGOUT itself passes the check at the top and only what follows it
    // fails.
    if (verb == "LOGOUT")
        logoutSent_ = true;
}

} // namespace fuzz::imap
