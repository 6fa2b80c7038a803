// A core file of the program would hold the password it was given.

#include "platform/core/ProcessHardening.h"

#include <QTest>
#include <sys/prctl.h>
#include <sys/resource.h>

class TestProcessHardening : public QObject {
    Q_OBJECT
private slots:
    void noCoreFileAndNotDumpable();
};

void TestProcessHardening::noCoreFileAndNotDumpable() {
    // Start from a process that would dump, so that the call is what turns it off.
    const rlimit some{1024 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_CORE, &some) != 0)
        QSKIP("cannot raise the core file limit here");
    QCOMPARE(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);

    QVERIFY(plsr::makeProcessNonDumpable());

    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit now{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &now), 0);
    QCOMPARE(now.rlim_cur, rlim_t(0));
    QCOMPARE(now.rlim_max, rlim_t(0)); // and it cannot be raised again
}

QTEST_APPLESS_MAIN(TestProcessHardening)
#include "tst_processhardening.moc"
