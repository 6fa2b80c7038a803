#pragma once
// A SecretStore's answers awaited in the test's own event loop: nothing when the store did not
// answer at all (the wait is a guard against a hang, not a measure of speed).

#include "platform/core/SecretStore.h"

#include <QTest>
#include <optional>

namespace plsr::test {

inline constexpr int SecretAnswerMs = 60000;

// What a read answered (nothing: no entry), if it answered at all.
using SecretAnswer = std::optional<std::optional<QString>>;
inline SecretAnswer answered(std::optional<QString> secret) {
    return SecretAnswer(std::in_place, std::move(secret));
}
inline SecretAnswer answered(const char* secret) {
    return answered(std::optional<QString>(QString::fromUtf8(secret)));
}
inline const SecretAnswer NoEntry = answered(std::nullopt);

inline SecretAnswer readSecret(SecretStore& store, const QString& key) {
    SecretAnswer answer;
    store.read(key, [&answer](std::optional<QString> secret) { answer = std::move(secret); });
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, SecretAnswerMs);
    return answer;
}

inline std::optional<bool> writeSecret(SecretStore& store, const QString& key, const QString& secret) {
    std::optional<bool> answer;
    store.write(key, secret, [&answer](bool done) { answer = done; });
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, SecretAnswerMs);
    return answer;
}

inline std::optional<bool> removeSecret(SecretStore& store, const QString& key) {
    std::optional<bool> answer;
    store.remove(key, [&answer](bool done) { answer = done; });
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, SecretAnswerMs);
    return answer;
}

} // namespace plsr::test
