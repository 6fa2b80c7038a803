#pragma once
// The transport column of the end-to-end tables: the same scenario against the scripted server
// in plain text and over implicit TLS (the certificate for pop.test, which also holds 127.0.0.1,
// checked against the tests' own authority).

#include "clean/CleanState.h"
#include "support/ScriptedPop3Server.h"
#include "support/TestCertificates.h"

#include <QTest>

namespace plsr::test {

inline void addTransportColumn() {
    QTest::addColumn<bool>("tls");
}

inline void addTransportRows() {
    addTransportColumn();
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

// Before server.listen(): the server and the clean's settings for the transport.
inline void useTransport(bool tls, ScriptedPop3Server& server, CleanState& state, const TestCertificates& certs) {
    state.Security = tls ? SecurityMode::Tls : SecurityMode::None;
    if (!tls)
        return;
    server.useCertificate(certs.cert(TestCertificates::Pop), certs.key(TestCertificates::Pop));
    server.implicitTls();
    state.CAFile = certs.caFile();
}

} // namespace plsr::test
