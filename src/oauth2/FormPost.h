#pragma once
// One POST of a form to a provider's endpoint, whose answer is a JSON object: the token and
// device endpoints. The reply is bounded (64 KiB, far more than any token answer), redirects are
// not followed (a form with a secret in it goes where it was sent or nowhere) and a reply that
// does not come within 30 seconds is a failure.

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

class QNetworkAccessManager;
class QObject;

namespace plsr {

struct FormReply {
    int httpStatus = 0; // 0: no HTTP answer at all
    QJsonObject json;   // the answer's object; empty when it held none
    QString failure;    // why there is no usable answer, in a sentence; empty when there is one
};

inline constexpr qint64 kMaxFormReplyBytes = 64 * 1024;

// done is called once, from the event loop, unless context is destroyed first (then the request
// is aborted and done never called). https proves the host by a certificate the system (or the
// default TLS configuration) trusts. The manager is not used for the transfer: it reads an answer
// far past its read buffer before the cap can be seen, so the POST has a socket of its own.
void postForm(QNetworkAccessManager& network, const QUrl& address, const QUrlQuery& form, QObject* context,
              std::function<void(const FormReply&)> done);

} // namespace plsr
