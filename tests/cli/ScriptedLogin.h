#pragma once
// The dialogue of a plain server that takes bob's login, for the scripts of the plsr-clean tests,
// and the options that make the command speak it as written: plain text, one DELE at a time.

#include "support/ScriptedPop3Server.h"

#include <QStringList>

namespace plsr::test {

inline const QByteArray kScriptedPassword = "Pw-7gQx!secret";

// Up to the STAT reply, as a server that takes the login.
inline ScriptedPop3Server& loggedIn(ScriptedPop3Server& s, const QByteArray& stat) {
    return s.send("+OK ready")
        .expectLine("HELO bob")
        .send("-ERR unknown command")
        .expectLine("USER bob")
        .send("+OK")
        .expectLine("PASS " + kScriptedPassword)
        .send("+OK logged in")
        .expectLine("STAT")
        .send(stat);
}

// DELE 1 to count, each answered "+OK", or "-ERR" from number refusedFrom on.
inline ScriptedPop3Server& deletions(ScriptedPop3Server& s, int count, int refusedFrom = 0) {
    for (int n = 1; n <= count; ++n)
        s.expectLine("DELE " + QByteArray::number(n))
            .send(refusedFrom && n >= refusedFrom ? "-ERR locked" : "+OK");
    return s;
}

inline QStringList scriptedOptions(const ScriptedPop3Server& server, const QString& passwordFile) {
    return {"--port",          QString::number(server.port()),
            "--security",      "none",
            "--no-pipelining", "--no-rounds",
            "--password-file", passwordFile};
}

} // namespace plsr::test
