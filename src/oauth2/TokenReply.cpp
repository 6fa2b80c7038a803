#include "oauth2/TokenReply.h"

#include <QJsonValue>
#include <algorithm>

namespace plsr {

TokenReply tokenReplyFrom(const FormReply& reply, const QDateTime& now) {
    TokenReply answer;
    const QJsonObject& json = reply.json;
    if (json.contains(QLatin1String("error"))) {
        answer.error = json.value(QLatin1String("error")).toString(QStringLiteral("error"));
        // One line: a description is shown on a box's second line.
        answer.errorText = json.value(QLatin1String("error_description")).toString().simplified();
        if (answer.errorText.isEmpty())
            answer.errorText = answer.error;
        return answer;
    }
    if (!reply.failure.isEmpty()) {
        answer.failure = reply.failure;
        return answer;
    }
    answer.tokens.accessToken = json.value(QLatin1String("access_token")).toString();
    answer.tokens.refreshToken = json.value(QLatin1String("refresh_token")).toString();
    const QString type = json.value(QLatin1String("token_type")).toString(QStringLiteral("Bearer"));
    if (answer.tokens.accessToken.isEmpty() ||
        type.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0) {
        answer.tokens = TokenSet{};
        answer.failure = QStringLiteral("The answer held no bearer token.");
        return answer;
    }
    // Some providers send the lifetime as a string.
    const QJsonValue lifetime = json.value(QLatin1String("expires_in"));
    const qint64 seconds = lifetime.isString() ? lifetime.toString().toLongLong() : lifetime.toInteger();
    // A lifetime past a day is none a provider gives; read as a day, a token is renewed in time
    // rather than kept past its real end, and no date overflows.
    if (seconds > 0)
        answer.tokens.expires = now.addSecs(std::min<qint64>(seconds, kMaxTokenLifetimeS));
    return answer;
}

} // namespace plsr
