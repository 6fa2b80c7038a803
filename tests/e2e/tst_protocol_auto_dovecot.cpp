// Protocol=auto against a real Dovecot serving POP3 and IMAP over TLS: an account at a provider
// of the test's own table that offers no POP3 is cleaned over IMAP at the provider's IMAP server,
// one whose POP3 deletes stays POP3, and an explicit choice wins. Names are answered on loopback.

#include "clean/ProviderTable.h"
#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>
#include <array>

using namespace plsr;
using namespace plsr::test;

Q_DECLARE_METATYPE(plsr::ProtocolChoice)

namespace {

const QString kPop = QString::fromLatin1(TestCertificates::kPopHost);

} // namespace

class TestProtocolAutoDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanedOverTheProtocolTheTableGives_data();
    void cleanedOverTheProtocolTheTableGives();
    void cleanupTestCase();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer server_;
    std::array<ProviderRow, 2> rows_{};
};

void TestProtocolAutoDovecot::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    server_.enableTls(certs_, TestCertificates::Pop);
    server_.enableImap();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    // The ports are known only now; both providers' servers are this Dovecot, under the name its
    // certificate carries.
    rows_ = {
        ProviderRow{"No POP3 Mail", "nopop.test", "", 0, SecurityMode::Tls, LoginForm::LocalPart, false,
                    false, false, DeletionHabit::Honours, 0, 0, "", "", TestCertificates::kPopHost,
                    server_.imapTlsPort(), ""},
        ProviderRow{"Deleting Mail", "deleting.test", TestCertificates::kPopHost, server_.tlsPort(),
                    SecurityMode::Tls, LoginForm::LocalPart, false, false, false, DeletionHabit::Honours, 0,
                    0, "", "", TestCertificates::kPopHost, server_.imapTlsPort(), ""},
    };
    useProviderRows(rows_);
}

void TestProtocolAutoDovecot::cleanupTestCase() {
    useProviderRows({});
    server_.stop();
}

void TestProtocolAutoDovecot::cleanedOverTheProtocolTheTableGives_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<ProtocolChoice>("choice");
    QTest::addColumn<bool>("imap");
    QTest::newRow("auto, no POP3 offered: IMAP") << "nopop.test" << ProtocolChoice::Auto << true;
    QTest::newRow("auto, a POP3 that deletes: POP3") << "deleting.test" << ProtocolChoice::Auto << false;
    QTest::newRow("imap asked for where POP3 deletes") << "deleting.test" << ProtocolChoice::Imap << true;
}

void TestProtocolAutoDovecot::cleanedOverTheProtocolTheTableGives() {
    QFETCH(QString, domain);
    QFETCH(ProtocolChoice, choice);
    QFETCH(bool, imap);
    static int n = 0;
    const QString user = QStringLiteral("una%1").arg(++n);
    QVERIFY(server_.addUser(user, QStringLiteral("secret")));
    QVERIFY(server_.addMessages(user, 3));

    CleanRig r(user + u'@' + domain, QStringLiteral("secret"), 110, false);
    r.state.Rounds = RoundsMode::Off;
    r.state.Protocol = choice;
    r.state.CAFile = certs_.caFile();
    const auto resolver = TableResolver::loopback({kPop});
    r.socket.setResolver(resolver);
    r.socket.setReplyTimeoutLimit(1500);
    QVERIFY(r.clean());

    QCOMPARE(r.window.boxes, QStringList{"information All message(s) have been deleted."});
    QCOMPARE(r.window.outcomes.size(), 1);
    QCOMPARE(r.window.outcomes[0].end, CleanEnd::Deleted);
    QCOMPARE(r.window.outcomes[0].marked, 3);
    QVERIFY(QTest::qWaitFor([&] { return server_.messageCount(user) == 0; }, 5000));
    // Only the provider's server was looked up: no SRV question, nothing beyond the table.
    QCOMPARE(resolver->asked, QStringList{kPop});
    QCOMPARE(resolver->askedServices, QStringList());
    const QStringList status = r.window.statusTexts();
    const quint16 port = imap ? server_.imapTlsPort() : server_.tlsPort();
    const QString said =
        QStringLiteral("%1:%2%3, TLS, login %4, password, from the built-in table (%5)")
            .arg(kPop, QString::number(port), imap ? QStringLiteral(" over IMAP") : QString(), user,
                 domain == QLatin1String("nopop.test") ? QStringLiteral("No POP3 Mail")
                                                       : QStringLiteral("Deleting Mail"));
    QVERIFY2(status.value(0) == said, qPrintable(status.join(u'\n')));
    // The status line names IMAP, and a POP3 clean keeps its words as they were.
    const QString connected = QStringLiteral("Connected to 127.0.0.1");
    QVERIFY2(status.contains(imap ? connected + QStringLiteral(" over IMAP") : connected),
             qPrintable(status.join(u'\n')));
    QVERIFY(!status.contains(imap ? connected : connected + QStringLiteral(" over IMAP")));
    QVERIFY(status.contains(imap ? QStringLiteral("LOGIN ") + user + QStringLiteral(" *****")
                                 : QStringLiteral("USER ") + user));
}

QTEST_GUILESS_MAIN(TestProtocolAutoDovecot)
#include "tst_protocol_auto_dovecot.moc"
