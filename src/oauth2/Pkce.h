#pragma once
// The proof that the program which started a sign-in is the one that fetches its token (PKCE,
// RFC 7636, S256): a verifier kept in memory, and its hash sent with the browser.

#include <QByteArray>

namespace plsr {

struct Pkce {
    QByteArray verifier;  // 43 characters of base64url from 32 random bytes
    QByteArray challenge; // base64url of its SHA-256, without padding
};

// From the system's secure random source, never a seeded generator.
Pkce newPkce();
QByteArray s256Challenge(const QByteArray& verifier);
// byteCount random bytes as base64url without padding: a verifier, a state.
QByteArray randomUrlSafe(int byteCount);

} // namespace plsr
