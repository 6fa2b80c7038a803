#pragma once
// One row of the list for a choice, from the data of an untagged FETCH: the UID that names the
// message, its size, and From, Subject and Date read from the header fields it sent. The id that
// finds it again in a later session is UIDVALIDITY and UID together: a UID alone may name another
// message once the folder's UIDVALIDITY changed.

#include "clean/MessageSummary.h"
#include "clean/imap/ImapResponse.h"

#include <QByteArray>
#include <optional>

namespace plsr {

struct ImapFetched {
    quint32 uid = 0;
    MessageSummary row; // number left to the caller
};

// The FETCH's data (a parenthesised list of names and values); none when it names no UID.
std::optional<ImapFetched> imapFetchRow(const ImapResponse& fetch, quint32 uidValidity);

// "<uidvalidity>.<uid>"
QString imapMessageId(quint32 uidValidity, quint32 uid);

// The UID a message id names, where it names one of this UIDVALIDITY; none for any other.
std::optional<quint32> imapUidOf(const QString& id, quint32 uidValidity);

} // namespace plsr
