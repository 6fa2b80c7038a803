// The application object: failures that handlers catch, or that escape an event handler, reach
// the one failure hook and never the event loop; without a hook they are dropped. Help requests
// go to the help viewer with the application's help file.

#include "GuiTestMain.h"
#include "platform/gui/Help.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

using namespace plsr;

namespace {

// An object whose event handler forgets to catch.
class Throwing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw std::runtime_error("from an event handler");
        return QObject::event(e);
    }
};

QString messageOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void handledFailuresGoToTheHook();
    void failuresThatEscapeAnEventHandlerGoToTheHook();
    void withoutAHookFailuresAreDropped();
    void aHookThatThrowsIsTheLastStop();
    void helpCommandAsksForTheApplicationsHelpFile();
    void theTitleNamesTheProgram();
    void closingTheMainFormEndsTheLoopWhateverElseIsOpen();
};

void TestApplication::cleanup() {
    Application().OnException = nullptr;
    help::setViewer({});
}

void TestApplication::handledFailuresGoToTheHook() {
    QStringList seen;
    Application().OnException = [&seen](std::exception_ptr f) { seen << messageOf(f); };
    bool after = false;
    handled([] { throw std::runtime_error("from a slot"); });
    handled([&after] { after = true; });
    QCOMPARE(seen, QStringList{"from a slot"});
    QVERIFY(after);
}

void TestApplication::failuresThatEscapeAnEventHandlerGoToTheHook() {
    QStringList seen;
    Application().OnException = [&seen](std::exception_ptr f) { seen << messageOf(f); };
    Throwing object;
    QEvent event(QEvent::User);
    QVERIFY(!QCoreApplication::sendEvent(&object, &event));
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(seen, (QStringList{"from an event handler", "from an event handler"}));
}

void TestApplication::withoutAHookFailuresAreDropped() {
    Throwing object;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    handled([] { throw 42; });
    Application().HandleException(std::make_exception_ptr(std::runtime_error("nobody listens")));
}

void TestApplication::aHookThatThrowsIsTheLastStop() {
    int calls = 0;
    Application().OnException = [&calls](std::exception_ptr) {
        ++calls;
        throw std::runtime_error("from the hook");
    };
    handled([] { throw std::runtime_error("first"); });
    QCOMPARE(calls, 1);
}

void TestApplication::helpCommandAsksForTheApplicationsHelpFile() {
    QList<help::Request> asked;
    help::setViewer([&asked](const help::Request& r) { asked << r; });
    Application().setHelpFile(QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
    Application().HelpCommand(help::HELP_CONTENTS, 0);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].helpFile, QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
    QCOMPARE(asked[0].command, 3);
}

void TestApplication::theTitleNamesTheProgram() {
    Application().setTitle(QStringLiteral("Pelsaran"));
    QCOMPARE(Application().Title(), QStringLiteral("Pelsaran"));
    // The user's configuration folder, where the settings go when the program's folder is
    // read-only, is named after it.
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Pelsaran"));
}

void TestApplication::closingTheMainFormEndsTheLoopWhateverElseIsOpen() {
    QWidget* main = nullptr;
    Application().CreateForm(main);
    QCOMPARE(Application().MainForm(), main);
    // A window of the main form's own, such as the help window, stays open.
    auto* helper = new QWidget(main, Qt::Window);
    QTimer::singleShot(0, [helper] { helper->show(); });
    QTimer::singleShot(50, [main] { main->close(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    QCOMPARE(Application().Run(), 0);
    QVERIFY(watchdog.isActive());
}

PLSR_GUI_TEST_MAIN(TestApplication)
#include "tst_application.moc"
