// Pictures of the program's real windows for the README: the main window part-way through a
// clean, the About box and the confirmation box, each as the desktop shows it (window frame
// included, when a window manager runs), written as PNG files into the folder given; and, when
// asked for, the Select Messages window with a list read and a selection changed by hand, or
// the settings window (settings-window.png).
//   plsr_screenshot <folder> [main|boxes|select|settings]     (main and boxes when none is named)
// Run by scripts/screenshot under Xvfb; not a test.

#include "platform/gui/Application.h"
#include "platform/gui/MessageBoxes.h"
#include "settings/SettingsValues.h"
#include "support/FakeConnection.h"
#include "uSelect.h"
#include "uSettings.h"
#include "uUtama.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace plsr;

namespace {

bool failed = false;

// Lets the window manager frame and the window paint itself, then takes what the screen shows.
void picture(QWidget* window, const QString& path) {
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "not shown: %s\n", qPrintable(path));
        failed = true;
        return;
    }
    QTest::qWait(700);
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        failed = true;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Runs action once a modal window is up, pictures it, then closes it.
void pictureNextModal(const QString& path) {
    QTimer::singleShot(0, [path] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            std::fprintf(stderr, "no box for %s\n", qPrintable(path));
            failed = true;
            return;
        }
        picture(modal, path);
        modal->close();
    });
}

// A mailbox of a few messages, as the list shows it.
MessageList sampleList() {
    const QStringList senders{"Alice <alice@example.org>",      "bob@example.org",
                              "Newsletter <news@shop.example>", "carol@example.org",
                              "Newsletter <news@shop.example>", "dave@example.org"};
    const QStringList subjects{"Minutes of Monday", "Holiday photos", "Spring sale: 30% off",
                               "Invoice 2026-114",  "Last chance!",   "Big file"};
    const qint64 sizes[] = {2300, 5 * 1024 * 1024, 48000, 900, 51000, 3 * 1024 * 1024};
    MessageList list;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 6; ++i) {
        MessageSummary m;
        m.number = i + 1;
        m.uidl = QStringLiteral("id-%1").arg(i + 1);
        m.size = sizes[i];
        m.date = now.addDays(-(200 - 35 * i));
        m.from = senders[i];
        m.subject = subjects[i];
        m.headerRead = true;
        list.push_back(m);
    }
    return list;
}

} // namespace

int main(int argc, char* argv[]) {
    TApplication application(argc, argv);
    application.Initialize();
    application.setTitle(QStringLiteral("Pelsaran"));
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: plsr_screenshot <folder> [main|boxes|select|settings]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString which = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir programFolder; // the settings of these pictures go nowhere
    if (which == QLatin1String("settings")) {
        settings::SettingsValues values;
        values.accounts =
            QStringList{QStringLiteral("bob@mail.example.org"), QStringLiteral("ann@pop.example.com")};
        TSettingsForm settingsForm(programFolder.filePath(QStringLiteral("plsr.ini")), values);
        settingsForm.show();
        picture(&settingsForm, out.filePath(QStringLiteral("settings-window.png")));
        return failed ? 1 : 0;
    }
    CleanState state;
    test::FakeConnection connection; // the pictures need no server: the window is only looked at
    TMainForm form(state, connection, programFolder.path() + u'/');
    form.show();
    form.ePOPAcc->setText(QStringLiteral("bob@mail.example.org"));
    form.ePsw->setText(QStringLiteral("secret"));
    form.showStatus(QStringLiteral("3 message(s) detected, total 14250 byte(s)"));
    form.ePsw->setFocus();
    if (which == QLatin1String("select")) {
        TSelectForm select(state, form, connection, &form);
        select.show();
        select.messagesRead(sampleList(), 0);
        (void)select.chooseMessages(sampleList());
        select.eFrom->setText(QStringLiteral("news"));
        // One more row by hand: the note says the selection is not the filters' any more.
        select.tvMessages->selectionModel()->select(select.sortedMessages().index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        select.tvMessages->setFocus();
        picture(&select, out.filePath(QStringLiteral("select-window.png")));
        return failed ? 1 : 0;
    }
    if (which != QLatin1String("boxes"))
        picture(&form, out.filePath(QStringLiteral("main-window.png")));

    if (which != QLatin1String("main")) {
        pictureNextModal(out.filePath(QStringLiteral("about-box.png")));
        form.About1Click();

        pictureNextModal(out.filePath(QStringLiteral("confirmation-box.png")));
        askConfirmationBox(QStringLiteral("Are you sure to empty 'bob' mailbox ?"), &form);
    }

    return failed ? 1 : 0;
}
