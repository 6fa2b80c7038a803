// The two OAuth2 SASL responses byte for byte, and which mechanism a server's list gives.

#include "clean/Capabilities.h"
#include "clean/SaslResponse.h"
#include "clean/SaslTokenLogin.h"

#include <QTest>

using namespace plsr;

// The first table compares what the response builders return with the plain text encoded by Qt, so
// both the fields and the base64 are checked. The second runs capability lines through
// parseCapabilities() and hands the mechanisms found to chooseSaslMechanism(), so it covers the
// two together. An empty optional there means that no usable mechanism was listed.
Q_DECLARE_METATYPE(std::optional<plsr::SaslMechanism>)

class TestSaslResponse : public QObject {
    Q_OBJECT
private slots:
    void responses_data();
    void responses();
    void mechanismFromTheList_data();
    void mechanismFromTheList();
};

void TestSaslResponse::responses_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("plain");
    const QString tok = QStringLiteral("ya29.tok");
    // The base64 of the first rows as the wire shows it, computed apart from the code under test.
    QTest::newRow("xoauth2, as sent")
        << xoauth2Response(QStringLiteral("bob@example.com"), tok)
        << QByteArray::fromBase64("dXNlcj1ib2JAZXhhbXBsZS5jb20BYXV0aD1CZWFyZXIgeWEyOS50b2sBAQ==");
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the "a" of "auth" is one.
    QTest::newRow("xoauth2") << xoauth2Response(QStringLiteral("bob@example.com"), tok)
                             << QByteArray("user=bob@example.com\x01"
                                           "auth=Bearer ya29.tok\x01\x01");
    QTest::newRow("oauthbearer, as sent")
        << oauthBearerResponse(QStringLiteral("bob@example.com"), QStringLiteral("pop.example.com"), 995, tok)
        << QByteArray::fromBase64(
               "bixhPWJvYkBleGFtcGxlLmNvbSwBaG9zdD1wb3AuZXhhbXBsZS5jb20BcG9ydD05OTUBYXV0aD1CZWFy"
               "ZXIgeWEyOS50b2sBAQ==");
    // Unlike XOAUTH2, this form also carries the host and port, so both have to reach the builder.
    QTest::newRow("oauthbearer") << oauthBearerResponse(QStringLiteral("bob"), QStringLiteral("127.0.0.1"),
                                                        1110, tok)
                                 << QByteArray("n,a=bob,\x01host=127.0.0.1\x01port=1110\x01"
                                               "auth=Bearer ya29.tok\x01\x01");
    // "," would end the login's field early, "=" start an escape: both go as escapes.
    QTest::newRow("oauthbearer, login with , and =")
        << oauthBearerResponse(QStringLiteral("a,b=c"), QStringLiteral("h"), 110, tok)
        << QByteArray("n,a=a=2Cb=3Dc,\x01host=h\x01port=110\x01"
                      "auth=Bearer ya29.tok\x01\x01");
    // The login goes out as UTF-8 before the base64: U+00F6 becomes the two bytes c3 b6.
    QTest::newRow("xoauth2, login in UTF-8") << xoauth2Response(QStringLiteral("j\u00f6rg"), tok)
                                             << QByteArray("user=j\xc3\xb6rg\x01"
                                                           "auth=Bearer ya29.tok\x01\x01");
    // The constant is already base64, so it goes in the response column like the built ones;
    // decoded, it is the single byte 01.
    QTest::newRow("the answer to an OAUTHBEARER challenge")
        << QByteArray(OAuthBearerChallengeAnswer) << QByteArray("\x01");
}

void TestSaslResponse::responses() {
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, plain);
    // One line of base64, nothing else: no line break inside, no padding lost.
    QCOMPARE(response, plain.toBase64());
}

void TestSaslResponse::mechanismFromTheList_data() {
    QTest::addColumn<QByteArrayList>("capa");
    QTest::addColumn<std::optional<SaslMechanism>>("chosen");
    using M = SaslMechanism;
    // XOAUTH2 wins when both are listed. Here it stands first and in the next but one row last, so
    // the choice does not follow the server's order.
    QTest::newRow("Gmail's list") << QByteArrayList{"USER", "SASL PLAIN XOAUTH2 OAUTHBEARER"}
                                  << std::optional(M::XOAuth2);
    QTest::newRow("Office 365's list") << QByteArrayList{"SASL PLAIN XOAUTH2"} << std::optional(M::XOAuth2);
    QTest::newRow("xoauth2 listed last, in lower case")
        << QByteArrayList{"SASL oauthbearer plain xoauth2"} << std::optional(M::XOAuth2);
    QTest::newRow("only oauthbearer")
        << QByteArrayList{"SASL PLAIN OAUTHBEARER"} << std::optional(M::OAuthBearer);
    QTest::newRow("neither") << QByteArrayList{"SASL PLAIN LOGIN", "USER"} << std::optional<M>();
    // Names are compared whole, so neither a longer name nor a suffix may match.
    QTest::newRow("a name that only begins like one")
        << QByteArrayList{"SASL XOAUTH2X OAUTHBEARER-PLUS"} << std::optional<M>();
    // Only words on the SASL line are mechanisms; XOAUTH2 as a line of its own is not one.
    QTest::newRow("no SASL line") << QByteArrayList{"USER", "XOAUTH2"} << std::optional<M>();
}

void TestSaslResponse::mechanismFromTheList() {
    QFETCH(QByteArrayList, capa);
    QFETCH(std::optional<SaslMechanism>, chosen);
    QCOMPARE(chooseSaslMechanism(parseCapabilities(capa).saslMechanisms), chosen);
}

QTEST_APPLESS_MAIN(TestSaslResponse)
#include "tst_saslresponse.moc"
