#include "oauth2/FormPost.h"

#include "oauth2/FormPostExchange.h"

namespace plsr {

namespace {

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

// Not through the network manager: Qt 6.4's network thread reads a reply far ahead of its read
// buffer, so an endless answer grows this process by hundreds of MB before any cap is seen.
void postForm(QNetworkAccessManager&, const QUrl& address, const QUrlQuery& form, QObject* context,
              std::function<void(const FormReply&)> done) {
    new FormPostExchange(address, formBody(form), context, std::move(done));
}

} // namespace plsr
