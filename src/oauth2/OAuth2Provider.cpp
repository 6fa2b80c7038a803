/*
 * Works out which sign-in addresses, client and scope serve a mail host, and whether those
 * addresses may carry a token. builtInProvider() searches a table fixed at compile time;
 * providerFor() takes its entry as the starting values and lays the ini sections over them. The
 * checks are separate: providerFor() returns addresses unjudged, and the caller must ask
 * providerProblem() before using them. No state is kept between calls, so an edited ini counts
 * from the next providerFor() on.
 */
#include "oauth2/OAuth2Provider.h"

#include "platform/core/IniFile.h"

#include <QHostAddress>
#include <QStringList>
#include <array>

namespace plsr {

namespace {

// The public clients a distributor built in (CMake's PLSR_GOOGLE_CLIENT_ID and the like); none
// in the project's own builds.
#ifndef PLSR_GOOGLE_CLIENT_ID
#define PLSR_GOOGLE_CLIENT_ID ""
#endif
#ifndef PLSR_GOOGLE_CLIENT_SECRET
#define PLSR_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef PLSR_MICROSOFT_CLIENT_ID
#define PLSR_MICROSOFT_CLIENT_ID ""
#endif

// Absent values are empty strings, never null, because the lookups read the first character
// without a null test.
struct BuiltIn {
    const char* host;
    const char* authorize;
    const char* token;
    const char* device;
    const char* popScope;  // empty: the host serves no POP3
    const char* imapScope; // empty: the host serves no IMAP
    const char* clientId;
    const char* clientSecret;
};

constexpr const char* kMicrosoftAuthorize = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
constexpr const char* kMicrosoftToken = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
constexpr const char* kMicrosoftDevice = "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode";
// offline_access asks for a refresh token as well; without one, a new sign-in would be needed
// whenever the access token runs out.
constexpr const char* kMicrosoftPopScope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
constexpr const char* kMicrosoftImapScope = "https://outlook.office.com/IMAP.AccessAsUser.All offline_access";
constexpr const char* kGoogleAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr const char* kGoogleToken = "https://oauth2.googleapis.com/token";
constexpr const char* kGoogleScope = "https://mail.google.com/";
constexpr const char* kNone = "";

// A row can serve both protocols by filling both scopes, as outlook.office365.com does. Gmail
// needs two rows because its hosts differ, and its empty device address leaves it with the browser
// sign-in.
constexpr std::array kBuiltIn{
    BuiltIn{"pop.gmail.com", kGoogleAuthorize, kGoogleToken, "", kGoogleScope, kNone, PLSR_GOOGLE_CLIENT_ID,
            PLSR_GOOGLE_CLIENT_SECRET},
    BuiltIn{"imap.gmail.com", kGoogleAuthorize, kGoogleToken, "", kNone, kGoogleScope, PLSR_GOOGLE_CLIENT_ID,
            PLSR_GOOGLE_CLIENT_SECRET},
    BuiltIn{"outlook.office365.com", kMicrosoftAuthorize, kMicrosoftToken, kMicrosoftDevice,
            kMicrosoftPopScope, kMicrosoftImapScope, PLSR_MICROSOFT_CLIENT_ID, ""},
    BuiltIn{"pop-mail.outlook.com", kMicrosoftAuthorize, kMicrosoftToken, kMicrosoftDevice,
            kMicrosoftPopScope, kNone, PLSR_MICROSOFT_CLIENT_ID, ""},
    BuiltIn{"pop.outlook.com", kMicrosoftAuthorize, kMicrosoftToken, kMicrosoftDevice, kMicrosoftPopScope,
            kNone, PLSR_MICROSOFT_CLIENT_ID, ""},
};

// Empty text becomes an empty QUrl, which the rest of the code reads as "not set".
QUrl address(const char* text) {
    return *text ? QUrl(QString::fromLatin1(text)) : QUrl();
}

} // namespace

std::optional<OAuth2Provider> builtInProvider(const QString& host, MailProtocol protocol) {
    for (const BuiltIn& entry : kBuiltIn) {
        const char* scope = protocol == MailProtocol::Imap ? entry.imapScope : entry.popScope;
        // A row without a scope for the protocol is passed over even when the host matches:
        // pop.gmail.com asked for over IMAP ends in nullopt.
        if (*scope && host.compare(QLatin1String(entry.host), Qt::CaseInsensitive) == 0)
            return OAuth2Provider{QString::fromLatin1(entry.host),
                                  address(entry.authorize),
                                  address(entry.token),
                                  address(entry.device),
                                  QString::fromLatin1(entry.clientId),
                                  QString::fromLatin1(entry.clientSecret),
                                  QString::fromLatin1(scope),
                                  {},
                                  protocol};
    }
    return std::nullopt;
}

std::optional<OAuth2Provider> providerFor(const QString& host, MailProtocol protocol, const TIniFile& ini) {
    const std::optional<OAuth2Provider> builtIn = builtInProvider(host, protocol);
    OAuth2Provider provider = builtIn.value_or(OAuth2Provider{});
    // TokenSource builds its store key from this host, so "Pop.Gmail.com" and "pop.gmail.com" must
    // come out the same to find one refresh token.
    provider.host = host.toLower();
    provider.protocol = protocol;
    // Google's IMAP server signs in with the client kept for its POP3 server (the one the settings
    // window writes); a section of its own goes over that.
    QStringList sections{QStringLiteral("OAuth2 ") + host};
    // Later sections win, so the shared one has to come first.
    if (builtIn && provider.host == QLatin1String("imap.gmail.com"))
        sections.prepend(QStringLiteral("OAuth2 pop.gmail.com"));
    bool anySet = false;
    QString section;
    // The present value is passed as the default, so a missing key changes nothing. With ClientId
    // "a" in the first section, the second keeps "a" if it has no such key and replaces it if it
    // says "b". section is captured by reference: the loop below chooses where to read by
    // assigning it.
    const auto text = [&](const char* key, QString& value) {
        const QString read = ini.ReadString(section, QString::fromLatin1(key), value).trimmed();
        anySet = anySet || read != value;
        value = read;
    };
    // Goes through text() so that an address is overridden and counted in anySet like the other
    // keys.
    const auto url = [&](const char* key, QUrl& value) {
        QString written = value.toString();
        text(key, written);
        value = written.isEmpty() ? QUrl() : QUrl(written);
    };
    for (const QString& each : sections) {
        section = each;
        url("AuthorizeUrl", provider.authorizeUrl);
        url("TokenUrl", provider.tokenUrl);
        url("DeviceUrl", provider.deviceUrl);
        text("ClientId", provider.clientId);
        text("ClientSecret", provider.clientSecret);
        text("Scope", provider.scope);
        text("TokenCommand", provider.tokenCommand);
    }
    // An unknown host starts with empty values, so one non-empty key is enough to make it a
    // provider. A built-in host is returned even without a client id, which TokenSource reports as
    // NeedsClientId.
    if (!builtIn && !anySet)
        return std::nullopt;
    return provider;
}

QString endpointProblem(const QUrl& address) {
    // An address written without its scheme, such as "example.com/token", parses as a bare path
    // and is caught by the empty host.
    if (!address.isValid() || address.host().isEmpty())
        return QStringLiteral("The sign-in address \"%1\" is not a web address.").arg(address.toString());
    if (address.scheme() == QLatin1String("https"))
        return {};
    const QString host = address.host();
    if (address.scheme() == QLatin1String("http") &&
        (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
         QHostAddress(host).isLoopback()))
        return {};
    return QStringLiteral("The sign-in address %1 is not https: a token must not travel in the clear.")
        .arg(address.toString());
}

// The browser and token addresses are required, so an unset one is reported as a problem; an unset
// device address is not.
QString providerProblem(const OAuth2Provider& provider) {
    for (const QUrl& address : {provider.authorizeUrl, provider.tokenUrl})
        if (const QString problem = endpointProblem(address); !problem.isEmpty())
            return problem;
    return provider.deviceUrl.isEmpty() ? QString() : endpointProblem(provider.deviceUrl);
}

} // namespace plsr
