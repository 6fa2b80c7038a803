#pragma once
// The table of the "&Select Messages..." window: one message a row, a selection by whole rows,
// and the keys of a table that a list of messages wants: Ctrl+A told to the window (while the
// list is read it means the rows to come too), Ctrl+1 to Ctrl+4 to sort by a column, Delete
// for the selected. Its columns are sized from their contents without a pass over every row.

#include <QTableView>
#include <functional>

namespace plsr {

class MessageTable : public QTableView {
    Q_OBJECT
public:
    // `allSelected` runs after each Select All, `deleteKey` when Delete is pressed in the table.
    MessageTable(QWidget* parent, std::function<void()> allSelected, std::function<void()> deleteKey);

    void selectAll() override;
    // Sorts by the column (a MessageTableModel::Column); again, the other way. Not while the
    // view does not sort (the list is being read).
    void sortByKey(int column);
    // Date and Size to the widest text they can hold, From and Subject to what the first rows
    // show, within a width that leaves room for the others.
    void sizeColumns();

private:
    std::function<void()> allSelected_;
};

} // namespace plsr
