// At Gmail a message is deleted by a move to the Trash and an expunge there; a clean of the Trash
// itself, named by --folder in any of its localised names, expunges there at once, since a move to
// where the message is would be refused and nothing would go.

#include "clean/CleanFixture.h"
#include "clean/imap/ImapMailboxName.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

QStringList untagged(const FakeConnection& c) {
    QStringList lines;
    for (const QByteArray& b : c.sent)
        for (const QByteArray& l : b.split('\n'))
            if (!l.isEmpty())
                lines << QString::fromUtf8(l.mid(l.indexOf(' ') + 1)).remove(u'\r');
    return lines;
}

QByteArray lastTag(const FakeConnection& c) {
    QByteArray tag;
    for (const QByteArray& b : c.sent)
        for (const QByteArray& l : b.split('\n'))
            if (!l.isEmpty())
                tag = l.left(l.indexOf(' '));
    return tag;
}

// The tag of the command sent as `line`.
QByteArray tagOf(const FakeConnection& c, const QByteArray& line) {
    for (const QByteArray& b : c.sent)
        for (const QByteArray& l : b.split('\n'))
            if (l.mid(l.indexOf(' ') + 1).startsWith(line))
                return l.left(l.indexOf(' '));
    return {};
}

} // namespace

class TestImapTrashFolder : public QObject {
    Q_OBJECT
private slots:
    void cleaningTheTrashExpungesThere_data();
    void cleaningTheTrashExpungesThere();
};

void TestImapTrashFolder::cleaningTheTrashExpungesThere_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("listed"); // the Trash as LIST gives it
    QTest::addColumn<QString>("deletion");  // the first command after LIST
    QTest::newRow("INBOX: moved") << QString() << QByteArray("\"[Gmail]/Corbeille\"")
                                  << QStringLiteral("UID MOVE 1:2 \"[Gmail]/Corbeille\"");
    QTest::newRow("the Trash") << QStringLiteral("[Gmail]/Corbeille") << QByteArray("\"[Gmail]/Corbeille\"")
                               << QStringLiteral("UID STORE 1:2 +FLAGS.SILENT (\\Deleted)");
    QTest::newRow("the Trash, named beyond ASCII")
        << QStringLiteral("[Gmail]/Éléments supprimés")
        << QByteArray("\"[Gmail]/&AMk-l&AOk-ments supprim&AOk-s\"")
        << QStringLiteral("UID STORE 1:2 +FLAGS.SILENT (\\Deleted)");
    // Only INBOX ignores letter case: another folder of a name like the Trash's is not the Trash.
    QTest::newRow("a folder named like the Trash")
        << QStringLiteral("[gmail]/corbeille") << QByteArray("\"[Gmail]/Corbeille\"")
        << QStringLiteral("UID MOVE 1:2 \"[Gmail]/Corbeille\"");
}

void TestImapTrashFolder::cleaningTheTrashExpungesThere() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, listed);
    CleanFixture f(false);
    CleanRequest request;
    request.account = QStringLiteral("imap://bob@mailhost");
    request.credential = [] { return QStringLiteral("secret"); };
    request.security = SecurityMode::None;
    request.folder = folder;
    request.confirmation = Confirmation::AlreadyConfirmed;
    f.engine.start(request);
    f.connection.accept();
    const auto says = [&f](const QByteArray& untaggedLines, const QByteArray& status = "OK done") {
        f.serverSays(untaggedLines + lastTag(f.connection) + ' ' + status + "\r\n");
    };
    f.serverSays("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    const QString select = QStringLiteral("SELECT \"%1\"")
                               .arg(QString::fromLatin1(
                                   imapMailboxEncoded(folder.isEmpty() ? QStringLiteral("INBOX") : folder)));
    QVERIFY2(untagged(f.connection).contains(select), qPrintable(untagged(f.connection).join(u'\n')));
    f.serverSays(tagOf(f.connection, "LOGIN") +
                 " OK [CAPABILITY IMAP4rev1 UIDPLUS MOVE X-GM-EXT-1 SPECIAL-USE LIST-EXTENDED] in\r\n");
    f.serverSays("* OK [UIDVALIDITY 7] ok\r\n" + tagOf(f.connection, "SELECT") +
                 " OK [READ-WRITE] selected\r\n");
    f.serverSays("* SEARCH 1 2\r\n" + tagOf(f.connection, "UID SEARCH ALL") + " OK done\r\n");
    QCOMPARE(untagged(f.connection).last(), QStringLiteral("LIST (SPECIAL-USE) \"\" \"*\""));
    says("* LIST (\\HasNoChildren \\Trash) \"/\" " + listed + "\r\n");
    QTEST(untagged(f.connection).last(), "deletion");
    if (untagged(f.connection).last().startsWith(QLatin1String("UID MOVE")))
        return;
    says("");
    QCOMPARE(untagged(f.connection).last(), QStringLiteral("UID EXPUNGE 1:2"));
    says("");
    says("* BYE\r\n");
    QCOMPARE(f.window.outcomes.size(), 1);
    QCOMPARE(f.window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(f.window.outcomes[0].emptiedFolder, folder);
}

QTEST_GUILESS_MAIN(TestImapTrashFolder)
#include "tst_imaptrashfolder.moc"
