// The box of a clean stopped by the user: what earlier rounds removed for certain, in doubt or
// not, and where they went through the Trash (Gmail), that they are gone from there too.

#include "StoppedClean.h"

#include <QTest>

using namespace plsr;

// Each row of boxText_data() is one outcome; boxText() builds a CleanOutcome from it and compares
// the whole text, so a changed word or line break fails too.
class TestStoppedClean : public QObject {
    Q_OBJECT
private slots:
    void boxText_data();
    void boxText();
};

void TestStoppedClean::boxText_data() {
    QTest::addColumn<qint32>("removed");
    QTest::addColumn<bool>("quitSent");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("text");
    const QString bin = QStringLiteral("[Gmail]/Bin");
    QTest::newRow("after rounds") << 2 << false << QString()
                                  << "The clean was stopped.\n2 message(s) were removed for certain.";
    // The same numbers as the row above; only the folder is added, so the last line can come from
    // nothing else.
    QTest::newRow("after rounds at Gmail")
        << 2 << false << bin
        << "The clean was stopped.\n2 message(s) were removed for certain.\nThe deleted message(s) were also "
           "removed from [Gmail]/Bin.";
    // With quitSent true the wording changes twice: the doubt is told first, and the 3 are placed
    // "in the rounds before".
    QTest::newRow("in doubt, after rounds at Gmail")
        << 3 << true << bin
        << "The clean was stopped.\nIt was stopped while waiting for the server to remove the messages: the "
           "deletion is in doubt.\n3 message(s) were removed for certain in the rounds before.\nThe deleted "
           "message(s) were also removed from [Gmail]/Bin.";
    // The folder is set here too, yet with 0 removed the text must not claim that anything left
    // it.
    QTest::newRow("nothing removed: no folder named")
        << 0 << false << bin
        << "The clean was stopped.\nThe connection was closed without QUIT; nothing was deleted.";
}

void TestStoppedClean::boxText() {
    QFETCH(qint32, removed);
    QFETCH(bool, quitSent);
    QFETCH(QString, folder);
    QFETCH(QString, text);
    // Fields not set below keep their defaults.
    CleanOutcome o;
    o.end = CleanEnd::Abandoned;
    o.removed = removed;
    o.quitSent = quitSent;
    o.emptiedFolder = folder;
    QCOMPARE(stoppedBoxText(o), text);
}

QTEST_APPLESS_MAIN(TestStoppedClean)
#include "tst_stoppedclean.moc"
