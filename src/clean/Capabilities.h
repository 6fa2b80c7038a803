#pragma once
// What a server says it can do, in answer to CAPA (RFC 2449, with STLS from RFC 2595 and
// AUTH-RESP-CODE from RFC 3206), read as a pure function of the list's lines so that every
// server's list can be tried in a table. A server may list more after the login than before it
// (PIPELINING, EXPIRE for this user), so a clean keeps both lists apart.

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <optional>

namespace plsr {

// Members without a default of their own have `{}`, so that a designated initializer may leave
// them out.
struct Capabilities {
    // Both figures may be given for everyone or, before the login, as the least over the
    // server's users ("LOGIN-DELAY 900 USER": some must wait longer; the list after the login
    // gives this user's).
    struct LoginDelay {
        qint32 seconds = 0;
        bool perUser = false;
        bool operator==(const LoginDelay&) const = default;
    };
    struct Expiry {
        std::optional<qint32> days{}; // none: "NEVER", the server removes nothing by itself
        bool perUser = false;
        bool operator==(const Expiry&) const = default;
    };

    bool stls = false;
    bool pipelining = false;
    bool uidl = false;
    bool top = false;
    bool user = false;            // USER and PASS
    bool respCodes = false;       // refusals may carry a response code in brackets
    bool authRespCode = false;    // [AUTH] marks a refusal of the credentials themselves
    QStringList saslMechanisms{}; // upper-cased, in the server's order, each once
    std::optional<LoginDelay> loginDelay{};
    std::optional<Expiry> expire{};
    QString implementation{}; // the server's own words, untrusted: never shown as they stand

    bool operator==(const Capabilities&) const = default;
};

// The lines of the list that follows "+" to CAPA, without their line ends and dot-unstuffed.
// Tags are read without regard to the case of A to Z; an unknown tag, or a known one whose
// argument does not read, says nothing.
Capabilities parseCapabilities(const QByteArrayList& lines);

// What a clean learnt of its server: each list only when it was asked for and came whole.
struct ServerCapabilities {
    std::optional<Capabilities> beforeLogin;
    std::optional<Capabilities> afterLogin;
};

} // namespace plsr
