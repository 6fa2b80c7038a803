#include "clean/BoxTexts.h"

namespace plsr {

const char* seeHelpPage(const QString& text) {
    if (text.startsWith(box::SignInNeedsClientId.toString()))
        return "oauth2.html#register";
    if (text.contains(QLatin1String("see Help, Providers Pelsaran knows")))
        return "providers.html#apppassword";
    return nullptr;
}

QString alsoRemovedFromLine(const QString& folder) {
    return folder.isEmpty() ? QString() : u'\n' + QString::fromLatin1(box::AlsoRemovedFrom).arg(folder);
}

std::span<const BoxText* const> allBoxTexts() {
    static constexpr const BoxText* all[] = {
        &box::AccountOrPasswordMissing,
        &box::NoAtSign,
        &box::InvalidAccount,
        &box::NoPop3,
        &box::SignInNeedsClientId,
        &box::SignInNotCompleted,
        &box::SignInNotCompletedBecause,
        &box::CannotAssignAddress,
        &box::HostNotFound,
        &box::ConnectionRefused,
        &box::BadAddress,
        &box::NoRouteToHost,
        &box::CertificateUntrusted,
        &box::SecureConnectionFailed,
        &box::SecureNotOffered,
        &box::PlainTextRefused,
        &box::NoAnswerInTime,
        &box::NoGreetingInTime,
        &box::ConnectionReset,
        &box::ConnectionFailed,
        &box::InvalidPassword,
        &box::MailboxInUse,
        &box::LoginDelay,
        &box::TokenRefused,
        &box::OAuth2NotOffered,
        &box::InvalidToken,
        &box::MailboxNotOpened,
        &box::AlreadyEmpty,
        &box::ConfirmEmptying,
        &box::UnexpectedReply,
        &box::ClosedByServer,
        &box::AllDeleted,
        &box::NotAllDeleted,
        &box::DeletionNotConfirmed,
        &box::NotConfirmedAfterRounds,
        &box::MessagesKept,
        &box::NotEmptied,
        &box::NoHeaders,
        &box::ChosenDeleted,
        &box::ChosenLeft,
        &box::StopClean,
        &box::StoppedAfterRounds,
        &box::StoppedNothingDeleted,
        &box::StoppedInDoubt,
        &box::CaFileRefused,
        &box::SettingsNotSaved,
        &box::PasswordNotKept,
        &box::CannotOpen,
    };
    return all;
}

} // namespace plsr
