// A whole clean of 100,000 messages over IMAP against a real Dovecot (dovecot-imapd), through the
// real socket component: every chunk of UIDs answered and expunged, the check's new login finds
// the folder empty, and the clean's memory stays bounded however large the folder.

#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/ProcessMemory.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

// 100,000 messages, or PLSR_LARGE_IMAP_FOLDER of them (a million, by hand). The sanitized build
// takes the 100,000 in about the same 7 s as the plain one: the time is Dovecot's.
int largeFolder() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PLSR_LARGE_IMAP_FOLDER", &ok);
    return ok && n > 0 ? n : 100000;
}

} // namespace

class TestImapDovecotLarge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFolderOfALargeMailbox();
    void cleanupTestCase();

private:
    DovecotServer server_;
};

void TestImapDovecotLarge::initTestCase() {
    server_.enableImap();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestImapDovecotLarge::cleanupTestCase() {
    server_.stop();
}

void TestImapDovecotLarge::wholeFolderOfALargeMailbox() {
    const int messages = largeFolder();
    QVERIFY(server_.addUser(QStringLiteral("large"), QStringLiteral("secret")));
    QVERIFY2(server_.addLinkedMessages(QStringLiteral("large"), messages), qPrintable(server_.errorString()));
    QCOMPARE(server_.messageCount(QStringLiteral("large")), messages);
    CleanRig r(QStringLiteral("imap://large@127.0.0.1:%1").arg(server_.imapPort()), QStringLiteral("secret"),
               110, false);
    r.state.Security = SecurityMode::None;
    r.state.Rounds = RoundsMode::Auto; // the check after the deletion
    const qint64 before = peakResidentBytes();
    QVERIFY(r.clean(600000));
    const qint64 grown = peakResidentBytes() - before;
    QCOMPARE(r.window.outcomes.size(), 1);
    const CleanOutcome& o = r.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.count, messages);
    QCOMPARE(o.marked, messages);
    QCOMPARE(o.refused, 0);
    QCOMPARE(r.window.boxes, QStringList{"information All message(s) have been deleted."});
    const QStringList status = r.window.statusTexts();
    QVERIFY(status.contains(QStringLiteral("%1 message(s) detected").arg(messages)));
    // The check's login counted again and found nothing.
    QVERIFY(status.lastIndexOf(QStringLiteral("0 message(s) detected")) >
            status.indexOf(QStringLiteral("%1 message(s) detected").arg(messages)));
    QVERIFY(server_.waitForSessionsToEnd());
    QCOMPARE(server_.messageCount(QStringLiteral("large")), 0);
    qInfo("%d messages: peak resident set grew by %.1f MiB", messages, double(grown) / (1 << 20));
#ifndef __SANITIZE_ADDRESS__
    // About twice what the clean takes at 100,000 (16 MiB: the SEARCH answer, the UIDs, the
    // commands in flight). AddressSanitizer keeps freed memory aside, so its figure means nothing.
    QVERIFY2(grown < (qint64(32) << 20), qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
#endif
}

QTEST_GUILESS_MAIN(TestImapDovecotLarge)
#include "tst_imap_dovecot_large.moc"
