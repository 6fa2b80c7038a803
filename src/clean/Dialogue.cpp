#include "clean/Dialogue.h"

#include "platform/core/TextRules.h"

namespace plsr {
namespace {

// The status line shows a reply without its line end.
QString withoutLineEnd(const QString& reply) {
    qsizetype n = reply.size();
    while (n > 0 && (reply[n - 1] == u'\n' || reply[n - 1] == u'\r'))
        --n;
    return reply.left(n);
}

QByteArray command(const QString& text) {
    return (text + QStringLiteral("\r\n")).toUtf8();
}

// Clears the flag on every way out of a step, exceptions included.
class StepGuard {
public:
    explicit StepGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~StepGuard() { flag_ = false; }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

void Dialogue::onRead() {
    run_.framer.append(run_.connection.receiveText());
    // A box opened by a step runs a nested event loop that may deliver more bytes; they wait in
    // the framer for the step in progress to finish, so that steps never overlap.
    if (inStep_)
        return;
    StepGuard guard(inStep_);
    const CleanRun::Ticket ticket = run_.ticket();
    while (run_.isCurrent(ticket)) {
        if (run_.framer.overlong()) {
            run_.connection.replyArrived();
            unexpectedReply(QString());
            return;
        }
        if (secure_.readingList()) {
            const MultiLineReply::Progress progress = secure_.readList();
            if (progress == MultiLineReply::Progress::Pending)
                return;
            if (progress == MultiLineReply::Progress::Overlong) {
                unexpectedReply(QString());
                return;
            }
            continue;
        }
        const std::optional<QByteArray> line = run_.framer.nextLine();
        if (!line)
            return;
        run_.connection.replyArrived();
        runStep(*line);
    }
}

void Dialogue::onServerClosed() {
    if (!run_.running())
        return;
    run_.finish();
    CleanState& st = run_.state;
    st.Step = AwaitGreeting;
    run_.connection.closeConnection();
    run_.window.setCleanEnabled(true);
    run_.window.clearStatus();
    run_.window.showError(QStringLiteral("Connection closed by server !!"));
}

void Dialogue::onConnected() {
    secure_.onConnected();
}

void Dialogue::onSecured() {
    secure_.onSecured();
}

void Dialogue::runStep(const QByteArray& bytes) {
    if (secure_.active())
        return secure_.onReply(bytes);
    const QString reply = QString::fromUtf8(bytes);
    switch (run_.state.Step) {
    case AwaitGreeting:
        return greeting(reply);
    case AwaitHeloReply:
        return heloReply(reply);
    case AwaitUserReply:
        return userReply(reply);
    case AwaitPassReply:
        return passReply(reply);
    case AwaitStatReply:
        return statReply(reply);
    case AwaitDeleReply:
        return deleReply(reply);
    default:
        return;
    }
}

void Dialogue::showReplyThenSend(const QString& reply, qint32 nextStep, const QString& shown,
                                 const QString& sent) {
    run_.window.showStatus(withoutLineEnd(reply));
    run_.state.Step = nextStep;
    run_.window.showStatus(shown);
    run_.send(command(sent));
}

void Dialogue::greeting(const QString& reply) {
    run_.window.showStatus(withoutLineEnd(reply));
    if (!secure_.afterGreeting())
        sendHelo();
}

void Dialogue::sendHelo() {
    const QString helo = QStringLiteral("HELO ") + run_.state.POPUser;
    run_.state.Step = AwaitHeloReply;
    run_.window.showStatus(helo);
    run_.send(command(helo));
}

void Dialogue::heloReply(const QString& reply) {
    // Most servers answer HELO with an error; the reply is shown, not judged.
    const QString user = QStringLiteral("USER ") + run_.state.POPUser;
    showReplyThenSend(reply, AwaitUserReply, user, user);
}

void Dialogue::userReply(const QString& reply) {
    // The password is read only now, and never shown.
    showReplyThenSend(reply, AwaitPassReply, QStringLiteral("PASS *****"),
                      QStringLiteral("PASS ") + trimmed(run_.window.passwordText()));
}

void Dialogue::passReply(const QString& reply) {
    CleanState& st = run_.state;
    if (reply.startsWith(u'-')) {
        const CleanRun::Ticket ticket = run_.ticket();
        run_.window.showError(QStringLiteral("Invalid password"));
        if (!run_.isCurrent(ticket))
            return;
        run_.finish();
        run_.window.setCleanEnabled(true);
        st.Step = AwaitGreeting;
        run_.window.clearStatus();
        run_.window.focusPassword();
        run_.connection.closeConnection();
        return;
    }
    showReplyThenSend(reply, AwaitStatReply, QStringLiteral("STAT"), QStringLiteral("STAT"));
}

void Dialogue::statReply(const QString& reply) {
    CleanState& st = run_.state;
    // "+OK <count> <size>\r\n": drop the status indicator, then the size runs from the first
    // space to the CR and the count is what comes before that space.
    QString rest = reply;
    const qsizetype firstSpace = rest.indexOf(u' ');
    if (firstSpace >= 0)
        rest.remove(0, firstSpace + 1);
    const qsizetype cr = rest.indexOf(u'\r');
    const qsizetype space = rest.indexOf(u' ');
    const qsizetype sizeLength = cr - space - 1;
    const QString sizeText = sizeLength > 0 ? rest.mid(space + 1, sizeLength) : QString();
    const QString countText = space >= 0 ? rest.left(space) : rest;

    const std::optional<qint32> bytes = strToInt(sizeText);
    const std::optional<qint32> count = strToInt(countText);
    if (reply.startsWith(u'-') || !bytes || !count || *count < 0)
        return unexpectedReply(reply);

    st.MsgBytes = *bytes;
    st.MsgCount = *count;
    run_.window.showStatus(countText + QStringLiteral(" message(s) detected, total ") +
                           intToStr(st.MsgBytes) + QStringLiteral(" byte(s)"));

    const CleanRun::Ticket ticket = run_.ticket();
    if (st.MsgCount == 0) {
        run_.window.showInformation(QStringLiteral("Mailbox already empty !!"));
        if (!run_.isCurrent(ticket))
            return;
        run_.finish();
        st.Step = AwaitGreeting;
        run_.window.setCleanEnabled(true);
        run_.connection.closeConnection();
        return;
    }
    if (run_.window.confirmChecked()) {
        const bool yes = run_.window.askConfirmation(QStringLiteral("Are you sure to empty '") + st.POPUser +
                                                     QStringLiteral("' mailbox ?"));
        if (!run_.isCurrent(ticket))
            return;
        if (!yes) {
            run_.finish();
            st.Step = AwaitGreeting;
            run_.window.setCleanEnabled(true);
            run_.connection.closeConnection();
            return;
        }
    }
    st.MsgNo = 1;
    st.Step = AwaitDeleReply;
    run_.send(command(QStringLiteral("DELE ") + intToStr(st.MsgNo)));
    run_.window.showStatus(QStringLiteral("Deleting message ") + intToStr(st.MsgNo));
}

void Dialogue::deleReply(const QString& reply) {
    CleanState& st = run_.state;
    // A refused DELE still counts, so that the others go ahead; the final box tells the truth.
    if (reply.startsWith(u'-'))
        ++run_.refusedDeletions;
    run_.window.showStatus(QStringLiteral("Message ") + intToStr(st.MsgNo) + QStringLiteral(" deleted"));
    if (st.MsgNo != st.MsgCount) {
        ++st.MsgNo;
        run_.send(command(QStringLiteral("DELE ") + intToStr(st.MsgNo)));
        run_.window.showStatus(QStringLiteral("Deleting message ") + intToStr(st.MsgNo));
        return;
    }

    const CleanRun::Ticket ticket = run_.ticket();
    if (run_.refusedDeletions == 0)
        run_.window.showInformation(QStringLiteral("All message(s) have been deleted."));
    else
        run_.window.showError(intToStr(run_.refusedDeletions) + QStringLiteral(" of ") +
                              intToStr(st.MsgCount) + QStringLiteral(" message(s) could not be deleted !!"));
    if (!run_.isCurrent(ticket))
        return;
    run_.finish();
    run_.window.setCleanEnabled(true);
    st.Step = AwaitGreeting;
    run_.connection.sendText(QByteArrayLiteral("QUIT\r\n"));
    run_.connection.deactivate();
    run_.window.clearStatus();
}

void Dialogue::unexpectedReply(const QString& reply) {
    // A reply the dialogue cannot go on from: say so and leave the mailbox untouched.
    if (!reply.isNull())
        run_.window.showStatus(withoutLineEnd(reply));
    const CleanRun::Ticket ticket = run_.ticket();
    run_.window.showError(QStringLiteral("Unexpected reply from server !!"));
    if (!run_.isCurrent(ticket))
        return;
    run_.finish();
    run_.state.Step = AwaitGreeting;
    run_.window.setCleanEnabled(true);
    run_.connection.closeConnection();
}

} // namespace plsr
