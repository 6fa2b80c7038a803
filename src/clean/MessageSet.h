#pragma once
// Message numbers as ascending runs of consecutive numbers. A whole mailbox is one run however
// many messages it holds, and numbers that are not consecutive cost one run (8 bytes) each, so
// that the plan of a clean and what became of it stay small for a million messages.

#include <QList>
#include <QtGlobal>

namespace plsr {

class MessageSet {
public:
    struct Run {
        qint32 first = 0;
        qint32 last = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };

    MessageSet() = default;
    // first..last; empty when last < first.
    static MessageSet range(qint32 first, qint32 last);
    // The numbers in any order, repeats counted once.
    static MessageSet of(QList<qint32> numbers);

    // Adds a number greater than every number held: a reply's number, in the order of the DELE.
    void append(qint32 number);
    // The numbers from first to last.
    MessageSet within(qint32 first, qint32 last) const;

    bool isEmpty() const { return runs_.isEmpty(); }
    qint64 size() const;
    bool contains(qint32 number) const;
    const QList<Run>& runs() const { return runs_; }
    // Every number, one by one: for a set known to be small.
    QList<qint32> numbers() const;

    friend bool operator==(const MessageSet&, const MessageSet&) = default;

    // Goes through the numbers in order, one at a time.
    class Walk {
    public:
        explicit Walk(const MessageSet& set) : set_(&set) { rewind(); }
        bool done() const { return run_ >= set_->runs_.size(); }
        qint32 next(); // only while not done
        void rewind();

    private:
        const MessageSet* set_;
        qsizetype run_ = 0;
        qint32 at_ = 0;
    };

private:
    QList<Run> runs_;
};

} // namespace plsr
