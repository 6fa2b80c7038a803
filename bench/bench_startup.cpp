// bench_startup [runs]
// How long the program's main window takes to appear, against a bare QMainWindow and against a
// QMainWindow holding one line of text: each run starts this program afresh for each window,
// and measures the time from main()
// to the end of the window's first paint (and, from the parent, from the start of the child
// process to the same moment). Runs on whatever platform QT_QPA_PLATFORM names (offscreen, or
// xcb under xvfb-run). Prints medians, minimums and the ratios.

#include "clean/CleanState.h"
#include "platform/gui/Application.h"
#include "uUtama.h"

#include <QLabel>
#include <QMainWindow>
#include <QProcess>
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
    if (argc >= 3 && std::strcmp(argv[1], "main") == 0)
        return runMain(argc, argv, startNs, QString::fromLocal8Bit(argv[2]) + u'/');

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    QTemporaryDir folder;
    const char* const modes[] = {"bare", "text", "main"};
    const char* const names[] = {"bare QMainWindow", "QMainWindow+text", "TMainForm"};
    std::vector<qint64> fromMain[3], fromSpawn[3];
    // Interleaved, so that whatever else the machine does falls on all three alike.
    for (int i = 0; i < runs; ++i) {
        for (int m = 0; m < 3; ++m) {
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
    for (int m = 0; m < 3; ++m)
        std::printf("%-18s %12.1f %12.1f %12.1f %12.1f\n", names[m], ms(median(fromMain[m])),
                    ms(least(fromMain[m])), ms(median(fromSpawn[m])), ms(least(fromSpawn[m])));
    std::printf("TMainForm / bare QMainWindow: %.2f (main median), %.2f (spawn median)\n",
                ms(median(fromMain[2])) / ms(median(fromMain[0])),
                ms(median(fromSpawn[2])) / ms(median(fromSpawn[0])));
    std::printf("TMainForm / QMainWindow+text: %.2f (main median), %.2f (spawn median)\n",
                ms(median(fromMain[2])) / ms(median(fromMain[1])),
                ms(median(fromSpawn[2])) / ms(median(fromSpawn[1])));
    return 0;
}
