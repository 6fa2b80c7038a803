// bench_startup [runs]
// How long the program's main window takes to appear, against a bare QMainWindow, a QMainWindow
// holding one line of text, and a QMainWindow holding the same kinds of controls as the main
// window built with Qt alone: each run starts this program afresh for each window, and
// measures the time from main()
// to the end of the window's first paint (and, from the parent, from the start of the child
// process to the same moment). Runs on whatever platform QT_QPA_PLATFORM names (offscreen, or
// xcb under xvfb-run). Prints medians, minimums and the ratios.

#include "clean/CleanState.h"
#include "platform/core/ProgramInfo.h"
#include "platform/gui/Application.h"
#include "uUtama.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Prints the time since start once window has painted for the first time, then quits. The
// zero timer runs after the whole repaint (children and the flush to the screen) is done.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, qint64 startNs) : window_(window), startNs_(startNs) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window() == window_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                const qint64 end = nowNs();
                std::printf("%lld %lld\n", static_cast<long long>((end - startNs_) / 1000),
                            static_cast<long long>(end));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget* window_;
    qint64 startNs_;
    bool seen_ = false;
};

// A bare window; with withText, one line of text in it, which costs what the first use of the
// desktop's fonts costs: the least any window with words in it can take.
int runBare(int argc, char** argv, qint64 startNs, bool withText) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelsaran"));
    if (withText)
        window.setCentralWidget(new QLabel(QStringLiteral("Author: Tavin Orrelo")));
    FirstPaint watch(&window, startNs);
    application.installEventFilter(&watch);
    window.show();
    return application.exec();
}

// The main window's kinds of controls, in the same places and font, made with Qt alone and
// none of the program's code: what Qt itself charges for such a window.
int runControls(int argc, char** argv, qint64 startNs) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelsaran"));
    QMenuBar* menu = window.menuBar();
    for (const char* title : {"&Program", "&Options", "&Help"})
        menu->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("&About"));
    auto* client = new QWidget;
    QFont font = QApplication::font();
    font.setPixelSize(11);
    client->setFont(font);
    client->setFixedSize(374, 177);
    auto* group = new QGroupBox(QStringLiteral(" Account Area "), client);
    group->setGeometry(7, 8, 257, 121);
    const QString account =
        QStringLiteral("POP3 &account (e.g. ") + plsr::info::ExampleAccount + QStringLiteral("):");
    (new QLabel(account, group))->setGeometry(8, 24, 196, 13);
    (new QLineEdit(group))->setGeometry(8, 40, 241, 21);
    (new QLabel(QStringLiteral("Pa&ssword:"), group))->setGeometry(8, 68, 49, 13);
    auto* password = new QLineEdit(group);
    password->setGeometry(8, 84, 241, 21);
    password->setEchoMode(QLineEdit::Password);
    (new QPushButton(QStringLiteral("Clean &MailBox"), client))->setGeometry(271, 103, 97, 25);
    auto* status = new QLabel(client);
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->setGeometry(0, 139, 374, 19);
    auto* author = new QLabel(QStringLiteral("Author: ") + plsr::info::AuthorName, client);
    author->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    author->setGeometry(0, 158, 374, 19);
    window.setCentralWidget(client);
    FirstPaint watch(&window, startNs);
    application.installEventFilter(&watch);
    window.show();
    return application.exec();
}

// As the program's main block does it, with the settings file in a folder of its own.
int runMain(int argc, char** argv, qint64 startNs, const QString& folder) {
    plsr::TApplication application(argc, argv);
    application.Initialize();
    application.setTitle(QStringLiteral("Pelsaran"));
    application.setHelpFile(QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
    static plsr::CleanState cleanState;
    application.CreateForm(plsr::MainForm, cleanState, folder);
    FirstPaint watch(plsr::MainForm, startNs);
    application.installEventFilter(&watch);
    return application.Run();
}

struct Sample {
    qint64 fromMainUs;
    qint64 fromSpawnUs;
};

bool child(const char* self, const char* mode, const QString& folder, Sample& sample) {
    QProcess process;
    // The platform's notes (offscreen has no size hints to pass on) would drown the table.
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 spawn = nowNs();
    process.start(QString::fromLocal8Bit(self), {QString::fromLatin1(mode), folder});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    long long fromMain = 0;
    long long end = 0;
    if (std::sscanf(process.readAllStandardOutput().constData(), "%lld %lld", &fromMain, &end) != 2)
        return false;
    sample = {fromMain, (end - spawn) / 1000};
    return true;
}

double ms(qint64 us) {
    return static_cast<double>(us) / 1000.0;
}

qint64 least(const std::vector<qint64>& values) {
    return *std::min_element(values.begin(), values.end());
}

qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const qint64 startNs = nowNs();
    if (argc >= 3 && std::strcmp(argv[1], "bare") == 0)
        return runBare(argc, argv, startNs, false);
    if (argc >= 3 && std::strcmp(argv[1], "text") == 0)
        return runBare(argc, argv, startNs, true);
    if (argc >= 3 && std::strcmp(argv[1], "controls") == 0)
        return runControls(argc, argv, startNs);
    if (argc >= 3 && std::strcmp(argv[1], "main") == 0)
        return runMain(argc, argv, startNs, QString::fromLocal8Bit(argv[2]) + u'/');

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    QTemporaryDir folder;
    const char* const modes[] = {"bare", "text", "controls", "main"};
    const char* const names[] = {"bare QMainWindow", "QMainWindow+text", "same controls", "TMainForm"};
    constexpr int Windows = 4;
    constexpr int Main = Windows - 1;
    std::vector<qint64> fromMain[Windows], fromSpawn[Windows];
    // Interleaved, so that whatever else the machine does falls on all three alike.
    for (int i = 0; i < runs; ++i) {
        for (int m = 0; m < Windows; ++m) {
            Sample sample{};
            if (!child(argv[0], modes[m], folder.path(), sample)) {
                std::fprintf(stderr, "a %s run failed\n", modes[m]);
                return 1;
            }
            fromMain[m].push_back(sample.fromMainUs);
            fromSpawn[m].push_back(sample.fromSpawnUs);
        }
    }
    const QByteArray platform =
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? QByteArray("default") : qgetenv("QT_QPA_PLATFORM");
    std::printf("platform %s, %d runs each, in ms\n", platform.constData(), runs);
    std::printf("%-18s %12s %12s %12s %12s\n", "window", "main median", "main min", "spawn median",
                "spawn min");
    for (int m = 0; m < Windows; ++m)
        std::printf("%-18s %12.1f %12.1f %12.1f %12.1f\n", names[m], ms(median(fromMain[m])),
                    ms(least(fromMain[m])), ms(median(fromSpawn[m])), ms(least(fromSpawn[m])));
    for (int m = 0; m < Main; ++m)
        std::printf("TMainForm / %-16s: %.2f (main median), %.2f (spawn median)\n", names[m],
                    ms(median(fromMain[Main])) / ms(median(fromMain[m])),
                    ms(median(fromSpawn[Main])) / ms(median(fromSpawn[m])));
    return 0;
}
