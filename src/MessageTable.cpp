/*
 * A table view that adds its own shortcuts, reports Select All to its owner and sizes its columns
 * by measured text. The constructor ties each key to an action; the sort keys lead to sortByKey,
 * which only moves the header's sort indicator and leaves the sorting to the view. Columns are
 * sized when sizeColumns is called, not as rows arrive.
 */
#include "MessageTable.h"

#include "MessageTableModel.h"

#include <QAction>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>

namespace plsr {
namespace {

// The widest text a Date or Size cell can hold, whatever the rows.
QString widestCell(int column) {
    if (column == MessageTableModel::Date)
        return QStringLiteral("0000-00-00 00:00");
    return QStringLiteral("0000.0 MB");
}

} // namespace

MessageTable::MessageTable(QWidget* parent, std::function<void()> allSelected,
                           std::function<void()> deleteKey)
    : QTableView(parent), allSelected_(std::move(allSelected)) {
    // The action belongs to the table, which frees it. It must also be added to the table, since a
    // widget shortcut answers only on a widget that holds its action.
    const auto key = [this](const QKeySequence& sequence, std::function<void()> run) {
        auto* action = new QAction(this);
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WidgetShortcut); // in a field, Delete is the field's
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    key(QKeySequence(Qt::Key_Delete), std::move(deleteKey));
    // Column 0 gets Ctrl+1 and column 3 Ctrl+4. A change to the model's columns moves these keys,
    // and the description below must follow.
    for (int column = 0; column < MessageTableModel::ColumnCount; ++column)
        key(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + column)), [this, column] { sortByKey(column); });
    setAccessibleDescription(
        QStringLiteral("Ctrl+1 to Ctrl+4 sort by From, Subject, Date and Size; Delete deletes the selected"));
    // What the first rows show is enough to size a column by.
    horizontalHeader()->setResizeContentsPrecision(200);
}

void MessageTable::selectAll() {
    // The selection is made before the callback runs, so the callback sees it complete. The
    // callback must not be empty: it is called without a check.
    QTableView::selectAll();
    allSelected_();
}

void MessageTable::sortByKey(int column) {
    if (!isSortingEnabled())
        return;
    const QHeaderView& header = *horizontalHeader();
    // Only a column already sorted ascending turns descending. Pressing Ctrl+3 three times gives
    // ascending, descending, ascending; another column starts at ascending.
    const bool again =
        header.sortIndicatorSection() == column && header.sortIndicatorOrder() == Qt::AscendingOrder;
    horizontalHeader()->setSortIndicator(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void MessageTable::sizeColumns() {
    const QFontMetrics metrics(font());
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) +
                       metrics.averageCharWidth() * 2;
    QHeaderView& header = *horizontalHeader();
    // The header's own hint can be the wider one, as it includes the title, so the larger of the
    // two is taken.
    for (int column : {int(MessageTableModel::Date), int(MessageTableModel::Size)})
        header.resizeSection(column, std::max(metrics.horizontalAdvance(widestCell(column)) + margin,
                                              header.sectionSizeHint(column)));
    const int longest = metrics.averageCharWidth() * 45;
    const bool rows = model() && model()->rowCount() > 0;
    for (int column : {int(MessageTableModel::From), int(MessageTableModel::Subject)}) {
        // Without rows there is nothing to measure, and the header's hint decides alone.
        const int wanted = rows ? sizeHintForColumn(column) : 0;
        // Held between 20 and 45 average characters: at 8 pixels each, a hint of 500 becomes 360
        // and one of 90 becomes 160.
        header.resizeSection(column, std::clamp(std::max(wanted, header.sectionSizeHint(column)),
                                                metrics.averageCharWidth() * 20, longest));
    }
}

} // namespace plsr
