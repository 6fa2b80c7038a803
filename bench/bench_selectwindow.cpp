// bench_selectwindow [messages]
// The Select Messages window with N rows (default 100000), the engine's side played here: the
// rows handed in batches of 1,000 as the list would bring them, with the window drawn after each
// batch, then the list whole and the window choosing. Prints the time of the filling, of the first
// sort, of a filter field that selects a third of the rows (scattered through the sorted view), of
// a click on one row and of Ctrl+A. Runs on whatever platform QT_QPA_PLATFORM names.

#include "MessageTableModel.h"
#include "clean/WindowDouble.h"
#include "platform/gui/Application.h"
#include "support/FakeConnection.h"
#include "uSelect.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace plsr;

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    constexpr int Batch = 1000;
    CleanState state;
    test::WindowDouble main;
    test::FakeConnection connection;
    TSelectForm form(state, main, connection);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    const QDateTime now = QDateTime::currentDateTime();
    MessageList list;
    list.reserve(std::size_t(count));
    QElapsedTimer timer;
    timer.start();
    for (int number = 1; number <= count; ++number) {
        MessageSummary m;
        m.number = number;
        m.size = number;
        m.date = now.addSecs(-qint64(number) * 7919 % 31536000);
        m.from = QStringLiteral("sender%1@example.org").arg(number % 3);
        m.subject = QStringLiteral("subject %1").arg(number);
        m.headerRead = true;
        list.push_back(m);
        if (number % Batch == 0 || number == count) {
            form.messagesRead(list, list.size() - std::size_t((number - 1) % Batch + 1));
            QCoreApplication::processEvents();
        }
    }
    const auto step = [&](const char* what) {
        QCoreApplication::processEvents();
        std::printf("%-40s %7lld ms\n", what, static_cast<long long>(timer.restart()));
    };
    step("filled in batches of 1,000");
    QTimer::singleShot(0, &form, [&] {
        timer.restart();
        form.tvMessages->horizontalHeader()->setSortIndicator(MessageTableModel::Date, Qt::DescendingOrder);
        step("sorted by date");
        form.eFrom->setText(QStringLiteral("sender1@"));
        step("From field: a third selected");
        form.tvMessages->selectionModel()->select(form.sortedMessages().index(7, 0),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
        step("one row clicked");
        form.tvMessages->selectAll();
        step("Ctrl+A");
        form.close();
    });
    (void)form.chooseMessages(list);
    std::printf("%d messages\n", count);
    return 0;
}
