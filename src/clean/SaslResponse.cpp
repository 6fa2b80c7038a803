#include "clean/SaslResponse.h"

namespace plsr {
namespace {

constexpr char kSeparator = '\x01';

// The login inside the GS2 header: "," ends the field and "=" starts an escape, so both are
// written as escapes themselves (RFC 5801, saslname).
QByteArray gs2Name(const QString& login) {
    QByteArray name = login.toUtf8();
    name.replace('=', "=3D");
    name.replace(',', "=2C");
    return name;
}

} // namespace

QByteArray xoauth2Response(const QString& login, const QString& token) {
    const QByteArray plain =
        "user=" + login.toUtf8() + kSeparator + "auth=Bearer " + token.toUtf8() + kSeparator + kSeparator;
    return plain.toBase64();
}

QByteArray oauthBearerResponse(const QString& login, const QString& host, qint32 port, const QString& token) {
    const QByteArray plain = "n,a=" + gs2Name(login) + ',' + kSeparator + "host=" + host.toUtf8() +
                             kSeparator + "port=" + QByteArray::number(port) + kSeparator + "auth=Bearer " +
                             token.toUtf8() + kSeparator + kSeparator;
    return plain.toBase64();
}

} // namespace plsr
