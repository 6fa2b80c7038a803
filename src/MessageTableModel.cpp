/*
 * Holds the listed messages as table rows and keeps, beside each row, its date as a number for
 * sorting. The rows and the date keys are parallel: append, remove and clear change both between
 * the same begin and end calls, so a view never sees them out of step. data gives readable text
 * for display and raw values under SortRole.
 */
#include "MessageTableModel.h"

#include "platform/core/TextRules.h"

#include <QSet>
#include <limits>

namespace plsr {

void MessageTableModel::append(const MessageList& list) {
    // The list is taken to be the one already held, grown at its end; the rows held are not
    // compared with it. A list that is no longer adds nothing.
    if (list.size() <= rows_.size())
        return;
    const int first = int(rows_.size());
    // The last row is inclusive: with 200 rows held and a list of 500, rows 200 to 499 are
    // announced.
    beginInsertRows({}, first, int(list.size()) - 1);
    rows_.insert(rows_.end(), list.begin() + std::ptrdiff_t(first), list.end());
    dateKeys_.reserve(rows_.size());
    for (std::size_t row = std::size_t(first); row < rows_.size(); ++row)
        // Unknown dates sort as the oldest.
        dateKeys_.push_back(rows_[row].date ? rows_[row].date->toMSecsSinceEpoch()
                                            : std::numeric_limits<qint64>::min());
    endInsertRows();
}

// Sorts the messages to remove into two sets, so each row is tested by a lookup and not by a
// search through the whole list.
void MessageTableModel::remove(const MessageList& gone) {
    QSet<QString> ids;
    QSet<qint32> numbers;
    for (const MessageSummary& m : gone) {
        if (m.uidl.isEmpty())
            numbers.insert(m.number);
        else
            ids.insert(m.uidl);
    }
    // A row with an id is never matched by its number, even if a message in the list without an id
    // has the same one.
    const auto leaves = [&](const MessageSummary& m) {
        return m.uidl.isEmpty() ? numbers.contains(m.number) : ids.contains(m.uidl);
    };
    // From the end, a run of neighbouring rows at a time: the rows above keep their places.
    for (int last = int(rows_.size()) - 1; last >= 0;) {
        if (!leaves(rows_[std::size_t(last)])) {
            --last;
            continue;
        }
        // Grows the run upwards while the neighbour leaves too. With rows 1, 2 and 4 of six
        // leaving, row 4 goes first, then 1 to 2 in one removal.
        int first = last;
        while (first > 0 && leaves(rows_[std::size_t(first - 1)]))
            --first;
        beginRemoveRows({}, first, last);
        // beginRemoveRows takes the last row inclusively and erase takes an end past it, hence the
        // + 1.
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        dateKeys_.erase(dateKeys_.begin() + first, dateKeys_.begin() + last + 1);
        endRemoveRows();
        // Row first - 1 is either staying or -1, which ends the loop.
        last = first - 1;
    }
}

void MessageTableModel::clear() {
    // A reset makes views drop their selection and indexes, which would otherwise point at rows
    // that are gone.
    beginResetModel();
    rows_.clear();
    dateKeys_.clear();
    endResetModel();
}

int MessageTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so a valid parent, which is a cell, has no rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int MessageTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MessageSummary& m = message(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case From:
            return m.from;
        case Subject:
            return m.subject;
        case Date:
            // Without a header there is no Date to be unreadable.
            if (!m.headerRead)
                return QString();
            // Shown in local time, while the sort key counts from the epoch, so the order does not
            // depend on the time zone.
            return m.date ? m.date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : QStringLiteral("unknown");
        case Size:
            return sizeText(m.size);
        }
        break;
    case SortRole:
        switch (index.column()) {
        case From:
            return m.from;
        case Subject:
            return m.subject;
        case Date:
            return dateKeys_[std::size_t(index.row())];
        case Size:
            // The plain number, since as text "12.0 MB" would sort before "512 B".
            return m.size;
        }
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == Size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

QVariant MessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1 for the reader.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case From:
        return QStringLiteral("From");
    case Subject:
        return QStringLiteral("Subject");
    case Date:
        return QStringLiteral("Date");
    case Size:
        return QStringLiteral("Size");
    default:
        return {};
    }
}

QString sizeText(qint64 size) {
    return sizeForPeople(size);
}

} // namespace plsr
