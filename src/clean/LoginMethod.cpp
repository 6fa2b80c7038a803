/*
 * Maps a refused login to the clean's end: a response code in the reply decides first, and the
 * caller's `otherwise` stands only when there is none.
 */
#include "clean/LoginMethod.h"

#include "clean/ResponseCode.h"

namespace plsr {

CleanEnd loginRefusal(QStringView reply, CleanEnd otherwise) {
    switch (responseCode(reply)) {
    case ResponseCode::InUse:
        return CleanEnd::MailboxInUse;
    case ResponseCode::LoginDelay:
        return CleanEnd::LoginDelay;
    case ResponseCode::SysTemp:
        return CleanEnd::ServerFailureTemporary;
    case ResponseCode::SysPerm:
        return CleanEnd::ServerFailurePermanent;
    case ResponseCode::None:
        break;
    }
    return otherwise;
}

} // namespace plsr
