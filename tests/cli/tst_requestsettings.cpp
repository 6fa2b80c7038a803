// Every setting that shapes a clean reaches the request alike from each front end: the window's
// button, plsr-clean, a named account that leaves the key to section "settings", and the settings
// window that shows what the next clean will use; and what is written for them reads back the same. One row a
// setting, so that a route that drops or misreads one fails on that row alone.

#include "clean/WindowDouble.h"
#include "clean/WindowRequest.h"
#include "cli/CommandRequest.h"
#include "platform/core/FileContent.h"
#include "platform/core/IniFile.h"
#include "settings/CleanSettings.h"
#include "settings/NamedAccounts.h"
#include "settings/SettingsValues.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using plsr::test::writeFile;

// Puts one line of an ini file through several readers and holds each result against one expected
// StandingSettings. The window and command routes share a CleanState loaded from the file and are
// compared as the text requestFields builds; the settings window's values and the named account
// are compared as whole values. The expected value is then written out as keys and read back from
// an account section. A second test lays command-line options over settings directly, with no
// file. The declaration here lets the expected value travel as a test column.
Q_DECLARE_METATYPE(plsr::StandingSettings)

namespace {

// The fields a request takes from the settings; the deletion log is the front end's own.
QString requestFields(const CleanRequest& r) {
    // An empty CA path is printed as "-", so a lost path shows in the text. For pipelining and
    // rounds only Off is told apart; any other mode prints as "pipe" or "rounds".
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(securityWord(r.security), r.caFile.isEmpty() ? QStringLiteral("-") : r.caFile)
        .arg(r.pipelining == PipeliningMode::Off ? "nopipe" : "pipe")
        .arg(r.rounds == RoundsMode::Off ? "norounds" : "rounds")
        .arg(r.download ? "download" : "-")
        .arg(r.batchSize);
}

// Lays the settings over a fresh request and prints that, so expected and actual values pass
// through the same formatting. The deletion log is not in the text and needs its own comparison.
QString requestFields(const StandingSettings& s) {
    CleanRequest r;
    applyStandingSettings(r, s);
    return requestFields(r);
}

} // namespace

class TestRequestSettings : public QObject {
    Q_OBJECT
private slots:
    void everyRouteAgrees_data();
    void everyRouteAgrees();
    void optionsGoOverTheSettings();
};

void TestRequestSettings::everyRouteAgrees_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<StandingSettings>("expected");
    // Changes one field of a default StandingSettings, so a row also fails when a route alters a
    // setting its line does not name.
    const auto with = [](auto change) {
        StandingSettings s;
        change(s);
        return s;
    };
    QTest::newRow("none: the defaults") << QByteArray() << StandingSettings();
    QTest::newRow("Security tls") << QByteArray("Security=tls")
                                  << with([](auto& s) { s.security = SecurityMode::Tls; });
    // The value is in capitals here, so each route has to read the word whatever its case.
    QTest::newRow("Security starttls")
        << QByteArray("Security=STARTTLS") << with([](auto& s) { s.security = SecurityMode::StartTls; });
    QTest::newRow("Security none") << QByteArray("Security=none")
                                   << with([](auto& s) { s.security = SecurityMode::None; });
    QTest::newRow("CAFile") << QByteArray("CAFile=/etc/plsr/ca.pem")
                            << with([](auto& s) { s.caFile = QStringLiteral("/etc/plsr/ca.pem"); });
    QTest::newRow("Pipelining off") << QByteArray("Pipelining=off")
                                    << with([](auto& s) { s.pipelining = PipeliningMode::Off; });
    QTest::newRow("Rounds off") << QByteArray("Rounds=Off")
                                << with([](auto& s) { s.rounds = RoundsMode::Off; });
    QTest::newRow("Download") << QByteArray("Download=1") << with([](auto& s) { s.download = true; });
    // Hexadecimal 0x10 is 1 * 16 + 0 = 16, so a route that read only decimal digits would fail
    // here.
    QTest::newRow("BatchSize") << QByteArray("BatchSize=0x10") << with([](auto& s) { s.batchSize = 16; });
    QTest::newRow("DeletionLog") << QByteArray("DeletionLog=/var/log/plsr.log") << with([](auto& s) {
        s.deletionLog = QStringLiteral("/var/log/plsr.log");
    });
}

void TestRequestSettings::everyRouteAgrees() {
    QFETCH(QByteArray, line);
    QFETCH(StandingSettings, expected);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("plsr.ini"));
    // The account section holds nothing but its address, so what readNamedAccount returns for the
    // other settings has to come from [settings] or the defaults.
    QVERIFY(writeFile(ini, "[settings]\n" + line + "\n[account named]\nAccount=ann@pop.example.com\n"));

    CleanState state;
    loadCleanSettings(ini, state);
    test::WindowDouble window;
    QCOMPARE(requestFields(windowRequest(state, window)), requestFields(expected));
    QCOMPARE(state.DeletionLog, expected.deletionLog);

    // An empty CommandLine gives no option, so every field compared below has to come from the
    // loaded state.
    const CleanRequest command = cli::commandRequest(cli::CommandLine(), state, QStringLiteral("pw"), false);
    QCOMPARE(requestFields(command), requestFields(expected));

    const settings::SettingsValues shown = settings::readSettingsValues(TIniFile(ini));
    // The cast limits the comparison to the StandingSettings part of what the settings window
    // shows.
    QCOMPARE(static_cast<const StandingSettings&>(shown), expected);

    const settings::NamedAccount named = settings::readNamedAccount(TIniFile(ini), QStringLiteral("named"));
    // Checked before the settings, so that an account that cannot be read fails with the reader's
    // own words.
    QVERIFY2(named.problem.isEmpty(), qPrintable(named.problem));
    QCOMPARE(named.settings, expected);

    // What the settings window and the account editor write reads back as it was.
    QByteArray written = "[account written]\nAccount=a@b\n";
    for (const auto& [key, value] : standingSettingsKeys(expected))
        written += key.toUtf8() + '=' + value.toUtf8() + '\n';
    // The new text has no [settings] section, so a value that differs from the default must be
    // found in the account's own keys.
    QVERIFY(writeFile(ini, written));
    QCOMPARE(settings::readNamedAccount(TIniFile(ini), QStringLiteral("written")).settings, expected);
}

void TestRequestSettings::optionsGoOverTheSettings() {
    StandingSettings file;
    file.security = SecurityMode::Tls;
    file.caFile = QStringLiteral("/etc/ca.pem");
    file.rounds = RoundsMode::Off;
    file.batchSize = 9;
    file.deletionLog = QStringLiteral("/var/log/plsr.log");
    cli::CommandLine options;
    QCOMPARE(cli::withOptions(options, file), file);
    options.security = SecurityMode::StartTls;
    // An option given as empty still counts as given: it clears the file's path, which prints as
    // "-" below. In the same way the batch size 0 replaces the file's 9.
    options.caFile = QString();
    options.pipelining = PipeliningMode::Off;
    options.rounds = RoundsMode::Auto;
    options.download = true;
    options.batchSize = 0;
    options.logFile = QStringLiteral("/tmp/mine.log");
    const StandingSettings over = cli::withOptions(options, file);
    QCOMPARE(requestFields(over), QStringLiteral("starttls - nopipe rounds download 0"));
    QCOMPARE(over.deletionLog, QStringLiteral("/tmp/mine.log"));
}

QTEST_GUILESS_MAIN(TestRequestSettings)
#include "tst_requestsettings.moc"
