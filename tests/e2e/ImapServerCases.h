#pragma once
// The cleans every real IMAP server of the tests must take alike, over the real socket: the whole
// folder emptied and the check's new login finding it empty, a chosen clean that deletes the
// chosen messages and no other, and a wrong password that deletes nothing. Each server's test
// gives a fresh mailbox for each case through MailboxUnderTest.

#include "clean/imap/ImapDialogue.h"
#include "e2e/ChosenRig.h"
#include "e2e/CleanRig.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTest>
#include <algorithm>
#include <functional>

namespace plsr::test {

enum class ImapTransport { Plain, StartTls, Imaps };

// One user's folder on the server under test.
struct MailboxUnderTest {
    QString user;
    QString password;
    quint16 port = 0;                                       // for the transport asked
    quint16 imapsPort = 0;                                  // TLS from the first byte
    std::function<bool(const QByteArrayList&)> addMessages; // the messages' texts, LF line ends
    std::function<int()> count;                             // the messages the server holds now
    std::function<QStringList()> subjects;                  // their Subject fields, sorted
};

inline QByteArray imapTestMessage(const QByteArray& subject) {
    return "From: Ann <ann@example.org>\nSubject: " + subject +
           "\nDate: Mon, 1 Jan 2001 10:00:00 +0000\nMessage-ID: <" + subject.toLower().replace(' ', '.') +
           "@test>\n\nbody\n";
}

// What a message's file holds as its Subject field.
inline QString subjectOf(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("Subject: "))
            return QString::fromUtf8(line.mid(9).trimmed());
    return {};
}

inline QString account(const MailboxUnderTest& m, ImapTransport t) {
    const QString host = t == ImapTransport::Plain ? QStringLiteral("127.0.0.1")
                                                   : QString::fromLatin1(TestCertificates::kPopHost);
    const bool imaps = t == ImapTransport::Imaps;
    return (imaps ? QStringLiteral("imaps://") : QStringLiteral("imap://")) + m.user + u'@' + host + u':' +
           QString::number(imaps ? m.imapsPort : m.port);
}

inline int countEventually(const MailboxUnderTest& m, int expected) {
    (void)QTest::qWaitFor([&] { return m.count() == expected; }, 5000);
    return m.count();
}

inline SecurityMode securityFor(ImapTransport t) {
    switch (t) {
    case ImapTransport::Plain:
        return SecurityMode::None;
    case ImapTransport::StartTls:
        return SecurityMode::StartTls;
    case ImapTransport::Imaps:
        return SecurityMode::Auto; // "imaps://" asks for TLS from the first byte
    }
    return SecurityMode::None;
}

// The whole folder, with the rounds on: the clean goes on to its check in a new login, which
// must find the folder empty.
inline void wholeFolderIsEmptied(const MailboxUnderTest& m, ImapTransport t, int messages,
                                 const TestCertificates& certs) {
    QByteArrayList texts;
    for (int i = 1; i <= messages; ++i)
        texts << imapTestMessage("m" + QByteArray::number(i));
    QVERIFY(m.addMessages(texts));
    QCOMPARE(m.count(), messages);
    CleanRig r(account(m, t), m.password, 110, false);
    r.state.Security = securityFor(t);
    r.state.CAFile = certs.caFile();
    r.state.Rounds = RoundsMode::Auto;
    r.socket.setResolver(TableResolver::loopback({QString::fromLatin1(TestCertificates::kPopHost)}));
    // Long enough for a loaded machine's real server to expunge a large folder; a hang still fails.
    r.socket.setReplyTimeoutLimit(15000);
    QVERIFY(r.clean());
    QCOMPARE(r.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(r.window.outcomes.size(), 1);
    const CleanOutcome& o = r.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.marked, messages);
    QCOMPARE(o.refused, 0);
    const QStringList status = r.window.statusTexts();
    QVERIFY2(status.contains(QStringLiteral("%1 message(s) detected").arg(messages)),
             qPrintable(status.join(u'\n')));
    // The check's login counted again and found nothing.
    QVERIFY2(status.lastIndexOf(QStringLiteral("0 message(s) detected")) >
                 status.indexOf(QStringLiteral("%1 message(s) detected").arg(messages)),
             qPrintable(status.join(u'\n')));
    const qsizetype login = status.indexOf(QStringLiteral("LOGIN ") + m.user + QStringLiteral(" *****"));
    QVERIFY(login > 0);
    if (t != ImapTransport::Plain)
        QVERIFY(status.indexOf(QStringLiteral("Securing connection to ") +
                               QString::fromLatin1(TestCertificates::kPopHost)) < login);
    QCOMPARE(countEventually(m, 0), 0);
}

// A chosen clean: only the messages whose subject says "sale" go.
inline void chosenOnlyAreDeleted(const MailboxUnderTest& m, ImapTransport t, const TestCertificates& certs) {
    QByteArrayList texts;
    for (const char* s : {"Big sale", "Lunch", "Summer sale", "Hello", "Sale ends"})
        texts << imapTestMessage(s);
    QVERIFY(m.addMessages(texts));
    ChosenRig r(account(m, t), m.password, 110, securityFor(t));
    r.state.CAFile = certs.caFile();
    r.request.caFile = certs.caFile();
    r.request.rounds = RoundsMode::Off;
    r.session.socket().setResolver(
        TableResolver::loopback({QString::fromLatin1(TestCertificates::kPopHost)}));
    r.window.choose = [](const MessageList& list) {
        QList<qint32> numbers;
        for (const MessageSummary& row : list)
            if (row.subject.contains(QStringLiteral("sale"), Qt::CaseInsensitive))
                numbers << row.number;
        return std::optional(MessageSet::of(numbers));
    };
    QVERIFY(r.clean());
    QCOMPARE(r.window.listed.size(), std::size_t(5));
    QCOMPARE(r.window.outcomes.size(), 1);
    QCOMPARE(r.window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(r.window.outcomes[0].marked, 3);
    QCOMPARE(countEventually(m, 2), 2);
    QCOMPARE(m.subjects(), (QStringList{"Hello", "Lunch"}));
}

// A wrong password: refused, with the server's reply, and nothing deleted.
inline void wrongPasswordDeletesNothing(const MailboxUnderTest& m, ImapTransport t,
                                        const TestCertificates& certs) {
    QVERIFY(m.addMessages({imapTestMessage("kept1"), imapTestMessage("kept2"), imapTestMessage("kept3")}));
    CleanRig r(account(m, t), m.password + QStringLiteral("-wrong"), 110, false);
    r.state.Security = securityFor(t);
    r.state.CAFile = certs.caFile();
    r.state.Rounds = RoundsMode::Off;
    r.socket.setResolver(TableResolver::loopback({QString::fromLatin1(TestCertificates::kPopHost)}));
    r.socket.setReplyTimeoutLimit(3000);
    QVERIFY(r.clean());
    QCOMPARE(r.window.outcomes.size(), 1);
    QCOMPARE(r.window.outcomes[0].end, CleanEnd::PasswordRefused);
    QCOMPARE(r.window.boxes.size(), 1);
    QVERIFY2(r.window.boxes[0].startsWith(QStringLiteral("error Invalid password\n")),
             qPrintable(r.window.boxes[0]));
    QTest::qWait(100);
    QCOMPARE(m.count(), 3);
}

} // namespace plsr::test
