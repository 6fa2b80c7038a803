#pragma once
// A certificate authority of the tests' own and server certificates it signed, made with
// openssl (Debian's package) under a folder of the caller's. Nothing is trusted by the system:
// a test hands caFile() to the program as its "CAFile" when it wants the servers trusted.
//
//     TestCertificates certs;
//     QVERIFY2(certs.make(folder.path()), qPrintable(certs.errorString()));
//     ... serve with certs.cert(TestCertificates::Pop) and certs.key(TestCertificates::Pop) ...

#include <QString>

namespace plsr::test {

class TestCertificates {
public:
    // Which server certificate.
    enum Server {
        Pop,   // for the name kPopHost (and 127.0.0.1)
        Other, // for the name kOtherHost only: the wrong certificate for kPopHost
    };
    // The names the tests connect to; their resolvers answer both with 127.0.0.1.
    static constexpr char kPopHost[] = "pop.test";
    static constexpr char kOtherHost[] = "other.test";

    // Makes the CA and both server certificates under folder. False, with errorString(), when
    // openssl is missing or fails.
    bool make(const QString& folder);

    QString caFile() const { return folder_ + QStringLiteral("/ca.pem"); }
    QString cert(Server server) const;
    QString key(Server server) const;
    QString errorString() const { return error_; }

private:
    bool run(const QStringList& arguments);
    bool makeServer(Server server, const QString& name, const QString& altNames);

    QString openssl_;
    QString folder_;
    QString error_;
};

} // namespace plsr::test
