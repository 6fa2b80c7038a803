#pragma once
// One message of a mailbox as the list read before a chosen deletion shows it: what the user
// chooses by, and what finds the same message again in a later session, where its number may
// mean another one (identity()).

#include "clean/MessageIdentity.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace plsr {

struct MessageSummary {
    qint32 number = 0;             // in this session
    QString uidl;                  // empty when the server lists no unique ids
    qint64 size = -1;              // octets as LIST gives them; -1: not known
    std::optional<QDateTime> date; // the Date field; empty: missing or unreadable ("unknown")
    QString from;                  // decoded, control characters shown as the status line shows them
    QString subject;
    bool headerRead = false;  // false: no TOP, or TOP refused for this message
    quint64 headerDigest = 0; // of the fields as they came, when headerRead (HeaderFields::digest)

    MessageIdentity identity() const { return {uidl.toLatin1(), size, headerDigest, headerRead}; }
};

using MessageList = std::vector<MessageSummary>;

} // namespace plsr
