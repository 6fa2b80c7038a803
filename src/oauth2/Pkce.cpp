/*
 * Makes the random verifier of a sign-in and the hashed challenge that goes with it.
 */
#include "oauth2/Pkce.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

namespace plsr {

namespace {
constexpr auto kUrlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QByteArray randomUrlSafe(int byteCount) {
    // Rounded up to whole words: 32 bytes take 8 words, 33 take 9 and leave the last 3 bytes
    // unused.
    QList<quint32> words((byteCount + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), byteCount).toBase64(kUrlSafe);
}

QByteArray s256Challenge(const QByteArray& verifier) {
    // The hash is over the verifier's base64url text, not over the random bytes behind it.
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kUrlSafe);
}

Pkce newPkce() {
    Pkce pkce;
    pkce.verifier = randomUrlSafe(32);
    pkce.challenge = s256Challenge(pkce.verifier);
    return pkce;
}

} // namespace plsr
