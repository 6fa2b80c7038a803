#pragma once
// The messages of a mailbox as the selection window's table shows them: one row per message,
// From, Subject, Date and Size. Rows arrive at the end, a batch at a time as the list is read,
// so that a view over 100,000 rows inserts each batch and never rebuilds; they leave once the
// server has removed their messages.

#include "clean/MessageSummary.h"

#include <QAbstractTableModel>

namespace plsr {

class MessageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { From, Subject, Date, Size, ColumnCount };
    // What a column sorts by: the date and size as numbers, the texts as they are (the view
    // compares them without regard to case).
    static constexpr int SortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    // The rows of `list` that the model does not hold yet, appended in one insertion.
    void append(const MessageList& list);
    // The rows of the messages in `gone`, known by their unique id where the server listed one
    // (a later session numbers them otherwise), else by their number, taken out.
    void remove(const MessageList& gone);
    // Every row taken out, for a list read anew.
    void clear();
    const MessageList& messages() const { return rows_; }
    const MessageSummary& message(int row) const { return rows_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    MessageList rows_;
    // The dates as sort keys, worked out once: a sort asks for each one many times over, and a
    // date's moment in its zone costs more than the comparison.
    std::vector<qint64> dateKeys_;
};

// Octets as the window shows them: "512 B", "1.5 KB", "12.0 MB" (1024-based); empty when unknown.
QString sizeText(qint64 size);

} // namespace plsr
