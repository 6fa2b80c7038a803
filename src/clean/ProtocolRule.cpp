#include "clean/ProtocolRule.h"

namespace plsr {

MailProtocol protocolFor(ProtocolChoice choice, const QString& /*host*/) {
    switch (choice) {
    case ProtocolChoice::Imap:
        return MailProtocol::Imap;
    case ProtocolChoice::Pop3:
    case ProtocolChoice::Auto:
        break;
    }
    return MailProtocol::Pop3;
}

} // namespace plsr
