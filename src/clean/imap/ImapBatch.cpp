#include "clean/imap/ImapBatch.h"

#include <QByteArray>

namespace plsr {

ImapBatch takeImapBatch(const CleanRequest& request, quint32 uidValidity, std::vector<quint32>& uids,
                        std::vector<qint32>& numbers) {
    ImapBatch batch;
    const bool wholeFolder = request.plan == CleanPlan::DeleteAll;
    // Numbers the front end chose are deleted as chosen, as over POP3.
    if (request.batchSize <= 0 || (!wholeFolder && request.plan != CleanPlan::Select))
        return batch;
    const QByteArray validity = QByteArray::number(uidValidity) + '.';
    if (wholeFolder && !request.leaveOut.isEmpty()) {
        std::vector<quint32> left;
        left.reserve(uids.size());
        for (const quint32 uid : uids)
            if (!request.leaveOut.contains(validity + QByteArray::number(uid)))
                left.push_back(uid);
        batch.leftOut = qint32(uids.size() - left.size());
        uids = std::move(left);
        numbers.clear(); // the whole folder keeps no rows' numbers
    }
    if (uids.size() > std::size_t(request.batchSize)) {
        uids.resize(std::size_t(request.batchSize));
        if (!numbers.empty())
            numbers.resize(std::size_t(request.batchSize));
    }
    if (wholeFolder) {
        batch.ids.emplace();
        for (const quint32 uid : uids)
            batch.ids->add(validity + QByteArray::number(uid));
        batch.ids->finish();
    }
    return batch;
}

} // namespace plsr
