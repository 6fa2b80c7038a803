// Chosen cleans against a real Dovecot, in plain text and over TLS: the list shows each message's own From,
// Subject, Date and size; exactly the chosen messages go, and the rest stay, with a message that arrives
// while the window chooses; in batches of one, the later sessions find the chosen messages by their ids after
// their numbers have moved.

#include "e2e/ChosenRig.h"
#include "e2e/Transport.h"
#include "support/DovecotServer.h"
#include "support/TableResolver.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

QByteArray messageText(int i) {
    return "From: Sender " + QByteArray::number(i) + " <s" + QByteArray::number(i) +
           "@example.org>\nSubject: =?UTF-8?Q?m=C3=A9ssage_" + QByteArray::number(i) +
           "?=\nDate: " + QByteArray::number(i) + " Mar 2024 10:00:00 +0000\n\n" + QByteArray(100 * i, 'x') +
           "\n";
}

// The subjects of the messages left in a Maildir, in no order.
QStringList subjectsLeft(const QString& maildir) {
    QStringList subjects;
    for (const char* sub : {"/cur", "/new"}) {
        QDir dir(maildir + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("Subject: "))
                    subjects << QString::fromLatin1(line.mid(9));
        }
    }
    subjects.sort();
    return subjects;
}

// Another client's deletion: the message's file goes from the Maildir.
bool removeBySubject(const QString& maildir, const QString& subject) {
    for (const char* sub : {"/cur", "/new"}) {
        QDir dir(maildir + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly) &&
                file.readAll().contains("Subject: " + subject.toLatin1() + '\n')) {
                file.close();
                return file.remove();
            }
        }
    }
    return false;
}

QString subjectOf(int i) {
    return QStringLiteral("=?UTF-8?Q?m=C3=A9ssage_%1?=").arg(i);
}

} // namespace

class TestChosenDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exactlyTheChosenGo_data() { addTransportRows(); }
    void exactlyTheChosenGo();
    void batchesFindTheChosenByTheirIds();
    void mailComingAndGoingBetweenBatches();
    void cleanupTestCase();

private:
    // Runs a chosen clean for `user` to its end.
    bool clean(ChosenRig& rig, qint32 batchSize) {
        rig.request.headersNeeded = true;
        rig.request.batchSize = batchSize;
        return rig.clean() && server_.waitForSessionsToEnd();
    }
    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer server_;
};

void TestChosenDovecot::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    server_.enableTls(certs_);
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    for (const char* user : {"chooserplain", "choosertls", "batcher", "busybox"}) {
        QVERIFY2(server_.addUser(QString::fromLatin1(user), QStringLiteral("secret")),
                 qPrintable(server_.errorString()));
        for (int i = 1; i <= 5; ++i)
            QVERIFY2(server_.addMessage(QString::fromLatin1(user), messageText(i)),
                     qPrintable(server_.errorString()));
    }
}

void TestChosenDovecot::cleanupTestCase() {
    server_.stop();
}

void TestChosenDovecot::exactlyTheChosenGo() {
    QFETCH(bool, tls);
    const QString user = tls ? QStringLiteral("choosertls") : QStringLiteral("chooserplain");
    const QString host = QString::fromLatin1(TestCertificates::kPopHost);
    ChosenRig rig(tls ? user + u'@' + host : user, QStringLiteral("secret"),
                  tls ? server_.tlsPort() : server_.port(), tls ? SecurityMode::Tls : SecurityMode::None);
    if (tls) {
        rig.request.caFile = certs_.caFile();
        rig.session.socket().setResolver(TableResolver::loopback({host}));
    }
    ChoosingWindow& window = rig.window;
    window.choose = [this, user](const MessageList& list) {
        // Mail that arrives now is not in this session's list: it must stay.
        (void)server_.addMessage(user, messageText(9));
        QList<qint32> older;
        for (const MessageSummary& row : list)
            if (row.date && row.date->date().day() <= 2)
                older << row.number;
        return std::optional(MessageSet::of(older));
    };
    QVERIFY(clean(rig, 0));

    const MessageList& rows = window.listed;
    QCOMPARE(rows.size(), std::size_t(5));
    for (int i = 1; i <= 5; ++i) {
        const MessageSummary& row = rows[std::size_t(i - 1)];
        QVERIFY(row.headerRead);
        QCOMPARE(row.from, QStringLiteral("Sender %1 <s%1@example.org>").arg(i));
        QCOMPARE(row.subject, QStringLiteral("m\u00e9ssage %1").arg(i));
        QCOMPARE(row.date->toUTC(), QDateTime(QDate(2024, 3, i), QTime(10, 0), Qt::UTC));
        // Dovecot counts CR LF line ends.
        QCOMPARE(row.size, qint64(messageText(i).size() + messageText(i).count('\n')));
        QVERIFY(!row.uidl.isEmpty());
    }
    QCOMPARE(window.outcomes.size(), 1);
    const CleanOutcome& o = window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(window.boxes, QStringList{QStringLiteral("information 2 message(s) have been deleted.")});
    QCOMPARE(o.deletedMessages.size(), std::size_t(2));
    QCOMPARE(o.deletedMessages[0].subject, QStringLiteral("m\u00e9ssage 1"));
    QCOMPARE(o.deletedMessages[1].subject, QStringLiteral("m\u00e9ssage 2"));
    QVERIFY(window.statusTexts().contains(QStringLiteral("Checking the mailbox")));
    QCOMPARE(subjectsLeft(server_.maildirPath(user)),
             (QStringList{subjectOf(3), subjectOf(4), subjectOf(5), subjectOf(9)}));
}

void TestChosenDovecot::batchesFindTheChosenByTheirIds() {
    // Messages 2 and 4, one a session: once 2 is gone, 4 is number 3, and number 4 means message 5.
    ChosenRig rig(QStringLiteral("batcher"), QStringLiteral("secret"), server_.port(), SecurityMode::None);
    ChoosingWindow& window = rig.window;
    window.choose = [](const MessageList&) { return std::optional(MessageSet::of({2, 4})); };
    QVERIFY(clean(rig, 1));
    QCOMPARE(window.outcomes.size(), 1);
    const CleanOutcome& o = window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.rounds, 2);
    QCOMPARE(o.deletedMessages.size(), std::size_t(2));
    QCOMPARE(o.deletedMessages[1].subject, QStringLiteral("m\u00e9ssage 4"));
    QCOMPARE(window.boxes, QStringList{QStringLiteral("information 2 message(s) have been deleted.")});
    QCOMPARE(subjectsLeft(server_.maildirPath(QStringLiteral("batcher"))),
             (QStringList{subjectOf(1), subjectOf(3), subjectOf(5)}));
}

void TestChosenDovecot::mailComingAndGoingBetweenBatches() {
    // Messages 2, 3 and 4, one a session. Before the second session logs in, new mail arrives and
    // another client removes message 3: the second session deletes 4 by its id, the new mail and
    // the unchosen stay, and the ending does not claim message 3 as removed.
    const QString user = QStringLiteral("busybox");
    ChosenRig rig(user, QStringLiteral("secret"), server_.port(), SecurityMode::None);
    int connects = 0;
    bool meddled = false;
    connect(&rig.session, &CleanSession::progress, this, [&](const QString& status, qint32, qint32) {
        if (!status.startsWith(QLatin1String("Connected to")) || ++connects != 2)
            return;
        meddled = server_.addMessage(user, messageText(9)) &&
                  removeBySubject(server_.maildirPath(user), subjectOf(3));
    });
    rig.window.choose = [](const MessageList&) { return std::optional(MessageSet::of({2, 3, 4})); };
    QVERIFY(clean(rig, 1));
    QVERIFY(meddled);
    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& o = rig.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::ChosenLeft);
    QCOMPARE(o.removed, 2);
    QCOMPARE(o.chosenLeft, 1);
    QCOMPARE(rig.window.boxes,
             QStringList{QStringLiteral("error Not every chosen message could be deleted !!\n2 "
                                        "message(s) were removed for certain.\n1 chosen "
                                        "message(s) are left.")});
    QCOMPARE(subjectsLeft(server_.maildirPath(user)),
             (QStringList{subjectOf(1), subjectOf(5), subjectOf(9)}));
}

QTEST_GUILESS_MAIN(TestChosenDovecot)
#include "tst_chosen_dovecot.moc"
