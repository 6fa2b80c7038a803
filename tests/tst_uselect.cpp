// The "&Select Messages..." window with the engine's side played by the test: the rows come as
// messagesRead() brings them, chooseMessages() waits in the window while the test acts as the
// user, and the account, password and confirmation option come from a stand-in main window.

#include "GuiTestMain.h"
#include "MessageTableModel.h"
#include "clean/WindowDouble.h"
#include "platform/gui/Help.h"
#include "platform/gui/MessageBoxes.h"
#include "support/FakeConnection.h"
#include "uSelect.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>

using namespace plsr;

namespace {

// Taken once, before any test runs, so the dates built from it and the text rowsShowTheirFields()
// expects share one instant. Asking for the current time at each use could let a minute pass
// between them, and the "HH:mm" texts would then differ.
const QDateTime Now = QDateTime::currentDateTime();

// Builds one row as the engine would hand it over. The number also makes the uidl, so message 3
// has "u3". Leaving out daysOld gives a message without a date, and headerRead = false stands for
// a server that showed no header.
MessageSummary message(qint32 number, const QString& from, const QString& subject,
                       std::optional<qint32> daysOld, qint64 size, bool headerRead = true) {
    MessageSummary m;
    m.number = number;
    m.uidl = QStringLiteral("u%1").arg(number);
    m.size = size;
    // The date is left unset without an age, which is the case the table shows as "unknown".
    if (daysOld)
        m.date = Now.addDays(-*daysOld);
    m.from = from;
    m.subject = subject;
    m.headerRead = headerRead;
    return m;
}

// Five messages whose fields each order differently.
MessageList mailbox() {
    // The expected lists further down depend on these values. In octets the sizes are 2048, 500,
    // 5242880, 900 and 3145728, and the ages are 40, 3, 100, none and 10 days. Changing one of
    // them shifts sort orders, selections and the sums in the selection label.
    return {
        message(1, QStringLiteral("carol@example.org"), QStringLiteral("Minutes"), 40, 2048),
        message(2, QStringLiteral("Alice <alice@example.org>"), QStringLiteral("invoice"), 3, 500),
        message(3, QStringLiteral("bob@example.org"), QStringLiteral("Holiday photos"), 100, 5 * 1024 * 1024),
        message(4, QStringLiteral("ALICE <alice@example.org>"), QStringLiteral("Invoice overdue"),
                std::nullopt, 900),
        message(5, QStringLiteral("dave@example.org"), QStringLiteral("Big file"), 10, 3 * 1024 * 1024),
    };
}

struct Window {
    CleanState state;
    test::WindowDouble main;
    test::FakeConnection connection;
    // Must stay the last member. It is constructed with the three above it, which are therefore
    // built first, and since members are destroyed in reverse order, the form is gone before them.
    TSelectForm form{state, main, connection};

    // Tests rely on both halves of the account: "bob" appears in the confirmation box of
    // choosing(), and "mailhost" is the host that theCleanAsksForAChosenDeletion() expects the
    // connection to open.
    Window() {
        main.account = QStringLiteral("bob@mailhost");
        main.password = QStringLiteral("secret");
    }

    // The numbers of the messages in the view's rows, top to bottom.
    QList<qint32> shownNumbers() const {
        QList<qint32> numbers;
        // The view's row numbers follow its sorting, while message() takes a row of the list. Each
        // view row is therefore mapped back to the source before its number is read.
        const QSortFilterProxyModel& view = form.sortedMessages();
        for (int row = 0; row < view.rowCount(); ++row)
            numbers << form.messages().message(view.mapToSource(view.index(row, 0)).row()).number;
        return numbers;
    }
    // selectedRows() already gives rows of the list, so nothing is mapped here. The numbers keep
    // the order the form gives them in, and the tests compare that order too: it stays the list's
    // even while the view is sorted by size.
    QList<qint32> selectedNumbers() const {
        QList<qint32> numbers;
        for (int row : form.selectedRows())
            numbers << form.messages().message(row).number;
        return numbers;
    }
    // Runs `user` once chooseMessages() waits, and gives what it returned.
    std::optional<MessageSet> choose(const MessageList& list, std::function<void()> user) {
        // The timer has to be queued before chooseMessages(), which does not return until the
        // choice is over. It fires once the event loop runs inside that wait. `user` must
        // therefore end the wait itself, by closing the window or by going through with a
        // deletion.
        QTimer::singleShot(0, &form, [user = std::move(user)] { user(); });
        return form.chooseMessages(list);
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. initTestCase() runs once at the start and cleanup() after each test or
// data row.
class TestSelectForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void rowsShowTheirFields();
    void sorting_data();
    void sorting();
    void hundredThousandRowsArriveInBatches();
    void filterFieldsSelectRows_data();
    void filterFieldsSelectRows();
    void theSelectionCanBeChangedByHand();
    void headerFiltersOnAServerWithoutHeaders();
    void deleteSelectedWaitsForTheWholeList();
    void choosing_data();
    void choosing();
    void theCleanAsksForAChosenDeletion();
    void keysHelpAndNames();
};

void TestSelectForm::initTestCase() {
    Application().setHelpFile(QStringLiteral("PLSR.hlp"));
}

// keysHelpAndNames() installs a viewer that refers to its own local list. Resetting it here also
// covers a test that returned early on a failed check, so a later F1 cannot write to a list that
// no longer exists.
void TestSelectForm::cleanup() {
    help::setViewer({});
}

void TestSelectForm::rowsShowTheirFields() {
    MessageTableModel model;
    MessageList list = mailbox();
    // A sixth row for a message of which nothing is known: no header read, and -1 as the size. It
    // becomes row 5, since rows count from 0.
    list.push_back(message(6, QString(), QString(), std::nullopt, -1, false));
    model.append(list);
    // Reads the cell's display text, which is what a view would draw.
    const auto shown = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(shown(1, MessageTableModel::From), QStringLiteral("Alice <alice@example.org>"));
    QCOMPARE(shown(1, MessageTableModel::Subject), QStringLiteral("invoice"));
    QCOMPARE(shown(1, MessageTableModel::Date), Now.addDays(-3).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Below 1024 octets the count is shown as it is; above, it is divided and given one decimal:
    // 2048 / 1024 gives "2.0 KB", and 5 * 1024 * 1024 gives "5.0 MB".
    QCOMPARE(shown(1, MessageTableModel::Size), QStringLiteral("500 B"));
    QCOMPARE(shown(0, MessageTableModel::Size), QStringLiteral("2.0 KB"));
    QCOMPARE(shown(2, MessageTableModel::Size), QStringLiteral("5.0 MB"));
    // Row 3 is message 4, whose header was read but held no date. That differs from row 5 below,
    // where no header was read and the cell stays empty.
    QCOMPARE(shown(3, MessageTableModel::Date), QStringLiteral("unknown"));
    // No header read: no date to call unknown, and no size LIST gave.
    QCOMPARE(shown(5, MessageTableModel::Date), QString());
    QCOMPARE(shown(5, MessageTableModel::Size), QString());
    QCOMPARE(model.headerData(MessageTableModel::Size, Qt::Horizontal).toString(), QStringLiteral("Size"));
}

void TestSelectForm::sorting_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QList<qint32>>("numbers");
    // The two Alices differ only in case: they keep the list's order between them.
    QTest::newRow("from") << int(MessageTableModel::From) << Qt::AscendingOrder
                          << QList<qint32>{2, 4, 3, 1, 5};
    // With case ignored, "invoice" comes before "Invoice overdue" because it is the shorter of two
    // equal beginnings. A comparison by character code would put capitals first and move message 2
    // to the end.
    QTest::newRow("subject") << int(MessageTableModel::Subject) << Qt::AscendingOrder
                             << QList<qint32>{5, 3, 2, 4, 1};
    // An unknown date is the oldest.
    QTest::newRow("date, newest first")
        << int(MessageTableModel::Date) << Qt::DescendingOrder << QList<qint32>{2, 5, 1, 3, 4};
    // By octets, not by the shown text ("500 B" after "5.0 MB").
    QTest::newRow("size") << int(MessageTableModel::Size) << Qt::AscendingOrder
                          << QList<qint32>{2, 4, 1, 5, 3};
}

void TestSelectForm::sorting() {
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QList<qint32>, numbers);
    Window w;
    const MessageList list = mailbox();
    // The second argument is the index of the first new message in the list. The first call brings
    // rows 0 and 1; the second passes the whole list with 2, and only messages 3 to 5 are added.
    w.form.messagesRead(MessageList(list.begin(), list.begin() + 2), 0);
    w.form.messagesRead(list, 2);
    // The list's order while it is read: the headers sort once it is whole.
    QCOMPARE(w.shownNumbers(), (QList<qint32>{1, 2, 3, 4, 5}));
    QVERIFY(!w.form.tvMessages->isSortingEnabled());
    // The results are stored and checked after choose() has returned. A failed QCOMPARE inside the
    // lambda would return from the lambda alone and skip close(), leaving chooseMessages()
    // waiting.
    bool sortable = false;
    QList<qint32> unsorted;
    QList<qint32> sorted;
    const std::optional<MessageSet> chosen = w.choose(list, [&] {
        sortable = w.form.tvMessages->isSortingEnabled();
        unsorted = w.shownNumbers();
        // With sorting enabled, moving the header's indicator makes the table sort, as a click on
        // the header does.
        w.form.tvMessages->horizontalHeader()->setSortIndicator(column, order);
        sorted = w.shownNumbers();
        w.form.close();
    });
    QVERIFY(sortable);
    QCOMPARE(unsorted, (QList<qint32>{1, 2, 3, 4, 5}));
    QCOMPARE(sorted, numbers);
    // Closing the window is the answer "nothing chosen", which comes back as an empty optional and
    // not as an empty set.
    QVERIFY(!chosen);
}

void TestSelectForm::hundredThousandRowsArriveInBatches() {
    constexpr int Count = 100000;
    constexpr int Batch = 1000;
    Window w;
    // The spies watch both the model and the sorted view over it, since a reset in either would
    // make the table drop its selection and current row.
    QSignalSpy inserted(&w.form.messages(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&w.form.messages(), &QAbstractItemModel::modelReset);
    QSignalSpy shownReset(&w.form.sortedMessages(), &QAbstractItemModel::modelReset);
    MessageList list;
    list.reserve(Count);
    for (int number = 1; number <= Count; ++number) {
        // The size equals the number, so sorting by size with the largest first must bring message
        // 100000 to the top. The senders repeat every 97 messages and the ages every 365.
        list.push_back(message(number, QStringLiteral("s%1@example.org").arg(number % 97),
                               QStringLiteral("subject"), number % 365, number));
        if (number % Batch == 0)
            w.form.messagesRead(list, std::size_t(number - Batch));
    }
    QCOMPARE(reset.size(), 0);
    QCOMPARE(shownReset.size(), 0);
    // One insertion for each call: 100000 / 1000 = 100 signals.
    QCOMPARE(inserted.size(), Count / Batch);
    for (int batch = 0; batch < inserted.size(); ++batch) {
        // Arguments 1 and 2 of rowsInserted are the first and last new row, both inclusive. Batch
        // 3 must report 3000 and 3999.
        QCOMPARE(inserted[batch][1].toInt(), batch * Batch); // first row of the batch
        QCOMPARE(inserted[batch][2].toInt(), batch * Batch + Batch - 1);
    }
    QCOMPARE(w.form.sortedMessages().rowCount(), Count);
    // The whole list handed to the choice again adds nothing; then it sorts, the largest first.
    qint32 first = 0;
    const std::optional<MessageSet> chosen = w.choose(list, [&] {
        w.form.tvMessages->horizontalHeader()->setSortIndicator(MessageTableModel::Size, Qt::DescendingOrder);
        first = w.shownNumbers().first();
        w.form.close();
    });
    QVERIFY(!chosen);
    // Still 100 insertions: the rows the choice was given were already in the model.
    QCOMPARE(inserted.size(), Count / Batch);
    QCOMPARE(first, Count);
}

void TestSelectForm::filterFieldsSelectRows_data() {
    QTest::addColumn<QStringList>("typed"); // "field=text", typed in order
    QTest::addColumn<QList<qint32>>("selected");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing typed") << QStringList{} << QList<qint32>{} << "0 message(s) selected, 0 B";
    // Messages 1 (40 days) and 3 (100 days) are past the limit. Message 4 has no date, so it is
    // not selected for deletion.
    QTest::newRow("older than 30 days, unknown date kept")
        << QStringList{"eOlderThan=30"} << QList<qint32>{1, 3} << "2 message(s) selected, 5.0 MB";
    QTest::newRow("larger than 1M") << QStringList{"eLargerThan=1m"} << QList<qint32>{3, 5}
                                    << "2 message(s) selected, 8.0 MB";
    // 500 + 900 = 1400 octets, and 1400 / 1024 is 1.37, shown as "1.4 KB".
    QTest::newRow("from, any case") << QStringList{"eFrom=alice"} << QList<qint32>{2, 4}
                                    << "2 message(s) selected, 1.4 KB";
    QTest::newRow("subject") << QStringList{"eSubject=INVOICE"} << QList<qint32>{2, 4}
                             << "2 message(s) selected, 1.4 KB";
    // The newest two by date are messages 2 (3 days) and 5 (10 days). Message 4 could not be
    // placed by age and stays unselected as well, which leaves 1 and 3.
    QTest::newRow("keep the newest 2")
        << QStringList{"eKeepNewest=2"} << QList<qint32>{1, 3} << "2 message(s) selected, 5.0 MB";
    // Message 1 passes with 40 days and 2048 octets, while message 2 fails with 3 days and 500.
    // The three sizes add up to 8390656 octets, "8.0 MB".
    QTest::newRow("two criteria narrow") << QStringList{"eOlderThan=5", "eLargerThan=1K"}
                                         << QList<qint32>{1, 3, 5} << "3 message(s) selected, 8.0 MB";
    QTest::newRow("a field emptied again")
        << QStringList{"eFrom=alice", "eFrom="} << QList<qint32>{} << "0 message(s) selected, 0 B";
    // With G as 1024 to the third power this is about 1.07e21, beyond a signed 64-bit number,
    // whose limit is about 9.2e18. The text is refused and nothing is selected, instead of a
    // wrapped value being used as the limit.
    QTest::newRow("a size past what fits") << QStringList{"eLargerThan=999999999999G"} << QList<qint32>{}
                                           << "A number is needed (a size may end in K, M or G)";
}

void TestSelectForm::filterFieldsSelectRows() {
    QFETCH(QStringList, typed);
    QFETCH(QList<qint32>, selected);
    QFETCH(QString, shown);
    Window w;
    w.form.messagesRead(mailbox(), 0);
    // Sorted, so that the view's rows are not the list's.
    w.form.tvMessages->sortByColumn(MessageTableModel::Size, Qt::DescendingOrder);
    for (const QString& entry : typed) {
        // The fields are found by object name, so the part before "=" must be the name set on the
        // widget.
        auto* field = w.form.findChild<QLineEdit*>(entry.section(u'=', 0, 0));
        QVERIFY(field);
        // Clearing first lets an entry such as "eFrom=" empty a field filled by an earlier entry,
        // since no keys follow it.
        field->clear();
        QTest::keyClicks(field, entry.section(u'=', 1));
    }
    QCOMPARE(w.selectedNumbers(), selected);
    QCOMPARE(w.form.lblSelection->text(), shown);
    // Compares the count in the table's own selection, so the highlighted rows cannot drift from
    // what the form reports.
    QCOMPARE(w.form.tvMessages->selectionModel()->selectedRows().size(), selected.size());
}

void TestSelectForm::theSelectionCanBeChangedByHand() {
    Window w;
    w.form.messagesRead(mailbox(), 0);
    QTest::keyClicks(w.form.eFrom, QStringLiteral("alice"));
    QCOMPARE(w.selectedNumbers(), (QList<qint32>{2, 4}));
    // Nothing has been sorted here, so view row 0 is message 1. Select without Clear adds to the
    // rows the filter chose, and Rows widens the single cell to its whole row.
    w.form.tvMessages->selectionModel()->select(w.form.sortedMessages().index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(w.selectedNumbers(), (QList<qint32>{1, 2, 4}));
    // 500 + 900 + 2048 = 3448 octets, which is 3.37 KB.
    QCOMPARE(w.form.lblSelection->text(), QStringLiteral("3 message(s) selected, 3.4 KB"));
    // Ctrl+A, from the keyboard.
    w.form.tvMessages->setFocus();
    QTest::keyClick(w.form.tvMessages, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.selectedNumbers(), (QList<qint32>{1, 2, 3, 4, 5}));
}

void TestSelectForm::headerFiltersOnAServerWithoutHeaders() {
    Window w;
    // Both messages come with headerRead = false, as from a server that gives sizes but no
    // headers.
    w.form.messagesRead(
        {message(1, {}, {}, std::nullopt, 100, false), message(2, {}, {}, std::nullopt, 5000, false)}, 0);
    QTest::keyClicks(w.form.eLargerThan, QStringLiteral("1K"));
    QCOMPARE(w.selectedNumbers(), QList<qint32>{2}); // sizes still select
    // A filter on the sender cannot be answered without headers, so the label gives the reason in
    // place of a count.
    QTest::keyClicks(w.form.eFrom, QStringLiteral("x"));
    QCOMPARE(w.form.lblSelection->text(), QStringLiteral("The server cannot show message headers !!"));
}

void TestSelectForm::deleteSelectedWaitsForTheWholeList() {
    Window w;
    w.form.show();
    const MessageList list = mailbox();
    w.form.messagesRead(MessageList(list.begin(), list.begin() + 3), 0);
    w.form.tvMessages->selectAll();
    QVERIFY(!w.form.btnDelete->isEnabled()); // more rows may come
    bool enabledWhileChoosing = false;
    // choose() hands over the full list, which adds messages 4 and 5. The three rows selected
    // before are still selected, so the button becomes usable without a new selection.
    const std::optional<MessageSet> chosen = w.choose(list, [&] {
        enabledWhileChoosing = w.form.btnDelete->isEnabled();
        w.form.tvMessages->clearSelection();
        // Nothing selected: nothing to delete.
        if (!w.form.btnDelete->isEnabled())
            w.form.close();
    });
    QVERIFY(enabledWhileChoosing);
    QVERIFY(!chosen);
    QVERIFY(!w.form.btnDelete->isEnabled());
}

void TestSelectForm::choosing_data() {
    QTest::addColumn<bool>("confirm"); // the main window's "&Confirmation Before Delete"
    QTest::addColumn<QList<BoxAnswer>>("answers");
    QTest::addColumn<bool>("closeAfter");      // the user closes the window once the boxes are answered
    QTest::addColumn<QList<qint32>>("chosen"); // empty: nothing chosen
    QTest::addColumn<int>("boxes");
    QTest::newRow("yes") << true << QList<BoxAnswer>{BoxAnswer::Yes} << false << QList<qint32>{2, 4} << 1;
    QTest::newRow("no, then closed") << true << QList<BoxAnswer>{BoxAnswer::No} << true << QList<qint32>{}
                                     << 1;
    QTest::newRow("no, then yes") << true << QList<BoxAnswer>{BoxAnswer::No, BoxAnswer::Yes} << false
                                  << QList<qint32>{2, 4} << 2;
    QTest::newRow("confirmation off") << false << QList<BoxAnswer>{} << false << QList<qint32>{2, 4} << 0;
}

void TestSelectForm::choosing() {
    QFETCH(bool, confirm);
    QFETCH(QList<BoxAnswer>, answers);
    QFETCH(bool, closeAfter);
    QFETCH(QList<qint32>, chosen);
    QFETCH(int, boxes);
    Window w;
    w.main.confirm = confirm;
    w.form.show();
    // Stands in for the message boxes while it lives: it gives the answers in the order they were
    // added and records each box shown.
    ScriptedBoxes script;
    for (BoxAnswer answer : answers)
        script.setNextAnswer(answer);
    w.form.messagesRead(mailbox(), 0);
    QTest::keyClicks(w.form.eFrom, QStringLiteral("alice"));
    const std::optional<MessageSet> result = w.choose(mailbox(), [&] {
        // One press for each answer, but at least one, because with the confirmation off there are
        // no answers and the button must still be pressed. After a No the window is still waiting,
        // so the next press asks again.
        for (int press = 0; press < std::max<qsizetype>(1, answers.size()); ++press)
            QTest::keyClick(w.form.btnDelete, Qt::Key_Space);
        if (closeAfter)
            w.form.close();
    });
    QCOMPARE(script.shown.size(), boxes);
    for (const ShownBox& box : script.shown)
        QCOMPARE(box, (ShownBox{BoxKind::Confirmation,
                                QStringLiteral("Are you sure to delete 2 message(s) from 'bob' mailbox ?")}));
    // An empty expected list stands for "no choice made", so the optional itself must then be
    // empty.
    QCOMPARE(result.has_value(), !chosen.isEmpty());
    if (result)
        QCOMPARE(result->numbers(), chosen);
}

void TestSelectForm::theCleanAsksForAChosenDeletion() {
    Window w;
    w.form.start();
    QCOMPARE(w.connection.opens, 1);
    QCOMPARE(w.connection.host, QStringLiteral("mailhost"));
    // Closed while the list is read: the connection goes without QUIT.
    w.form.close();
    QVERIFY(w.connection.sent.isEmpty());
    QVERIFY(!w.connection.isConnected);
}

void TestSelectForm::keysHelpAndNames() {
    Window w;
    QList<help::Request> asked;
    help::setViewer([&](const help::Request& r) { asked << r; });
    w.form.show();
    // Focus and access keys work only in the active window, so the test waits for activation
    // before it sends keys.
    QApplication::setActiveWindow(&w.form);
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.form.eOlderThan->setFocus();

    QTest::keyClick(w.form.eOlderThan, Qt::Key_F1);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].command, help::HELP_CONTEXT);
    QCOMPARE(asked[0].page, QUrl(QStringLiteral("qrc:/help/window.html#select")));
    QCOMPARE(asked[0].owner, &w.form);

    // Tab goes through the fields, the table and the buttons; the table gives Tab back.
    const QList<QWidget*> order{w.form.eOlderThan, w.form.eLargerThan, w.form.eKeepNewest, w.form.eFrom,
                                w.form.eSubject,   w.form.tvMessages,  w.form.btnClose};
    for (qsizetype at = 1; at < order.size(); ++at) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[at]); // Delete Selected, disabled, is passed over
    }
    // Access keys reach the fields and the table.
    QTest::keyClick(&w.form, Qt::Key_U, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), w.form.eSubject);
    QTest::keyClick(&w.form, Qt::Key_M, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), w.form.tvMessages);

    for (QWidget* widget : std::initializer_list<QWidget*>{
             w.form.eOlderThan, w.form.eLargerThan, w.form.eKeepNewest, w.form.eFrom, w.form.eSubject,
             w.form.tvMessages, w.form.lblSelection, w.form.btnDelete, w.form.btnClose}) {
        // Asks for the name through the accessibility interface, as a screen reader does, so a
        // name that comes from a label's buddy counts too.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w.form.eLargerThan)->text(QAccessible::Name),
             QStringLiteral("Larger than (K, M, G)"));

    // Esc closes the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!w.form.isVisible());
}

// The class with Q_OBJECT is declared in this source file, so the generated .moc has to be
// included below, after the class.
PLSR_GUI_TEST_MAIN(TestSelectForm)
#include "tst_uselect.moc"
