#include "oauth2/FormPost.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace plsr {

namespace {

constexpr int kTransferTimeoutMs = 30 * 1000;

// A form body: every character that is not unreserved percent-encoded, '+' included, which
// QUrlQuery leaves as it is and a server reads as a space.
QByteArray formBody(const QUrlQuery& form) {
    QByteArray body;
    for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

} // namespace

void postForm(QNetworkAccessManager& network, const QUrl& address, const QUrlQuery& form, QObject* context,
              std::function<void(const FormReply&)> done) {
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = network.post(request, formBody(form));
    // Qt is asked to read no more than the cap ahead of us; the answer is refused, and the
    // transfer aborted, as soon as more than the cap is seen.
    reply->setReadBufferSize(kMaxFormReplyBytes + 1);
    QPointer<QNetworkReply> guarded(reply);
    QObject::connect(context, &QObject::destroyed, reply, [guarded] {
        if (!guarded)
            return;
        // No answer to a caller that is gone: the finished() of the abort goes nowhere.
        QObject::disconnect(guarded, &QNetworkReply::finished, nullptr, nullptr);
        guarded->abort();
        guarded->deleteLater();
    });
    auto tooLarge = std::make_shared<bool>(false);
    const auto refuseWhenFull = [reply, tooLarge](qint64 received) {
        if (received > kMaxFormReplyBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [refuseWhenFull](qint64 received, qint64) { refuseWhenFull(received); });
    // With the buffer full, no further progress comes: what waits unread says it.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, refuseWhenFull] { refuseWhenFull(reply->bytesAvailable()); });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        FormReply answer;
        answer.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            answer.failure = QStringLiteral("The answer of %1 was too large.").arg(reply->url().host());
            return done(answer);
        }
        const QByteArray body = reply->read(kMaxFormReplyBytes + 1);
        if (body.size() > kMaxFormReplyBytes) {
            answer.failure = QStringLiteral("The answer of %1 was too large.").arg(reply->url().host());
            return done(answer);
        }
        answer.json = QJsonDocument::fromJson(body).object();
        // A provider answers its errors with a status of 400 or 401 and a JSON object; only
        // without such an object does the transport's error say what went wrong.
        if (answer.json.isEmpty())
            answer.failure =
                reply->error() != QNetworkReply::NoError
                    ? QStringLiteral("%1: %2").arg(reply->url().host(), reply->errorString())
                    : QStringLiteral("The answer of %1 was not understood.").arg(reply->url().host());
        done(answer);
    });
}

} // namespace plsr
