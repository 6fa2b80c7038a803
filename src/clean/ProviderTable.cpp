#include "clean/ProviderTable.h"

#include <QStringList>
#include <QStringView>
#include <array>

namespace plsr {
namespace {

using enum DeletionHabit;
constexpr SecurityMode Tls = SecurityMode::Tls;
constexpr LoginForm Whole = LoginForm::WholeAddress;

constexpr const char* kNoImap = "";

// name, domains, host, port, security, login, oauth2, app password, POP off until switched on,
// deletions, session cap, login delay, the web setting, the page; then the IMAP server, its port
// and the page that gives it.
constexpr std::array kRows{
    ProviderRow{"Gmail", "gmail.com googlemail.com", "pop.gmail.com", 995, Tls, Whole, true, true, true,
                UnlessDownloaded, 0, 0, "When messages are accessed with POP",
                "Gmail Help, \"Read Gmail messages on other email clients using POP\", "
                "https://support.google.com/mail/answer/7104828",
                "imap.gmail.com", 993,
                "Gmail Help, \"Check Gmail through other email platforms\", "
                "https://support.google.com/mail/answer/7126229"},
    ProviderRow{"Outlook.com",
                "outlook.com hotmail.com live.com msn.com passport.com hotmail.co.uk hotmail.fr hotmail.de "
                "hotmail.it hotmail.es live.co.uk live.fr live.de live.it live.nl outlook.de outlook.fr",
                "outlook.office365.com", 995, Tls, Whole, true, false, true, PerWebSetting, 0, 0,
                "Let apps and devices delete messages from Outlook",
                "Microsoft Support, \"POP, IMAP, and SMTP settings for Outlook.com\", "
                "https://support.microsoft.com/office/d088b986-291d-42b8-9564-9c414e2aa040",
                "outlook.office365.com", 993,
                "Microsoft Support, \"POP, IMAP, and SMTP settings for Outlook.com\", "
                "https://support.microsoft.com/office/d088b986-291d-42b8-9564-9c414e2aa040"},
    ProviderRow{"Microsoft 365", "*.onmicrosoft.com", "outlook.office365.com", 995, Tls, Whole, true, false,
                false, Honours, 0, 0, "",
                "Microsoft Learn, \"POP3 and IMAP4 in Exchange Online\", "
                "https://learn.microsoft.com/exchange/clients-and-mobile-in-exchange-online/pop3-and-imap4/"
                "pop3-and-imap4",
                "outlook.office365.com", 993,
                "Microsoft Learn, \"POP3 and IMAP4 in Exchange Online\", "
                "https://learn.microsoft.com/exchange/clients-and-mobile-in-exchange-online/pop3-and-imap4/"
                "pop3-and-imap4"},
    ProviderRow{"Yahoo Mail",
                "yahoo.com ymail.com rocketmail.com yahoo.co.uk yahoo.fr yahoo.de yahoo.it yahoo.es yahoo.ca "
                "yahoo.com.au yahoo.co.in",
                "pop.mail.yahoo.com", 995, Tls, Whole, false, true, false, Honours, 0, 0, "",
                "Yahoo Help, \"POP access settings and instructions for Yahoo Mail\", https://help.yahoo.com",
                kNoImap, 0, ""},
    ProviderRow{"AOL Mail", "aol.com aim.com", "pop.aol.com", 995, Tls, Whole, false, true, false, Honours, 0,
                0, "",
                "AOL Help, \"Use other email apps to send and receive AOL Mail\", https://help.aol.com",
                kNoImap, 0, ""},
    ProviderRow{"GMX", "gmx.net gmx.de gmx.at gmx.ch", "pop.gmx.net", 995, Tls, Whole, false, true, true,
                Honours, 0, 0, "",
                "GMX Hilfe, \"POP3-Serverdaten\", https://hilfe.gmx.net/pop-imap/pop3/serverdaten.html",
                kNoImap, 0, ""},
    ProviderRow{"GMX", "gmx.com gmx.us gmx.co.uk", "pop.gmx.com", 995, Tls, Whole, false, true, true, Honours,
                0, 0, "",
                "GMX Support, \"POP3 server data\", https://support.gmx.com/pop-imap/pop3/serverdata.html",
                kNoImap, 0, ""},
    ProviderRow{"WEB.DE", "web.de", "pop3.web.de", 995, Tls, Whole, false, true, true, Honours, 0, 15 * 60,
                "", "WEB.DE Hilfe, \"POP3-Serverdaten\", https://hilfe.web.de/pop-imap/pop3/serverdaten.html",
                kNoImap, 0, ""},
    ProviderRow{"T-Online", "t-online.de magenta.de", "securepop.t-online.de", 995, Tls, Whole, false, true,
                false, Honours, 0, 0, "",
                "Telekom Hilfe, \"Serverdaten fuer E-Mail-Programme\", https://www.telekom.de/hilfe", kNoImap,
                0, ""},
    ProviderRow{"Yandex Mail", "yandex.ru yandex.com ya.ru yandex.by yandex.kz yandex.ua", "pop.yandex.com",
                995, Tls, LoginForm::LocalPart, false, true, true, Honours, 0, 0, "",
                "Yandex Mail Help, \"Setting up an email client via POP3\", https://yandex.com/support/mail/",
                kNoImap, 0, ""},
    ProviderRow{"Mail.ru", "mail.ru inbox.ru list.ru bk.ru internet.ru", "pop.mail.ru", 995, Tls, Whole,
                false, true, false, Honours, 0, 0, "",
                "Mail.ru Help, \"POP3 settings for mail programs\", https://help.mail.ru/mail/mailer/popsmtp",
                kNoImap, 0, ""},
    ProviderRow{"Zoho Mail", "zoho.com zohomail.com", "pop.zoho.com", 995, Tls, Whole, false, true, true,
                Honours, 0, 0, "",
                "Zoho Mail Help, \"POP Access\", https://www.zoho.com/mail/help/pop-access.html", kNoImap, 0,
                ""},
    ProviderRow{"Fastmail", "fastmail.com fastmail.fm", "pop.fastmail.com", 995, Tls, Whole, false, true,
                false, Honours, 0, 0, "",
                "Fastmail Help, \"Server names and ports\", "
                "https://www.fastmail.help/hc/en-us/articles/1500000278342",
                kNoImap, 0, ""},
    // Apple asks for the name part of the address as the login, and an app-specific password.
    ProviderRow{"iCloud Mail", "icloud.com me.com mac.com", "", 0, Tls, LoginForm::LocalPart, false, true,
                false, Honours, 0, 0, "",
                "Apple Support, \"iCloud Mail server settings for other email client apps\", "
                "https://support.apple.com/102525",
                "imap.mail.me.com", 993,
                "Apple Support, \"iCloud Mail server settings for other email client apps\", "
                "https://support.apple.com/102525"},
};

bool holds(const ProviderRow& row, const QString& domain) {
    const QStringList entries = QString::fromLatin1(row.domains).split(u' ', Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (entry.startsWith(u"*.")) {
            const QStringView parent = QStringView(entry).mid(2);
            if (domain.endsWith(parent) && domain.size() > parent.size() &&
                domain.at(domain.size() - parent.size() - 1) == u'.')
                return true;
        } else if (domain == entry) {
            return true;
        }
    }
    return false;
}

std::span<const ProviderRow> testRows;

} // namespace

std::span<const ProviderRow> providerRows() {
    if (!testRows.empty())
        return testRows;
    return kRows;
}

void useProviderRows(std::span<const ProviderRow> rows) {
    testRows = rows;
}

bool autoSpeaksImap(const ProviderRow& row) {
    return *row.imapHost && (!*row.host || row.deletion == DeletionHabit::UnlessDownloaded);
}

const ProviderRow* providerForDomain(const QString& domain) {
    for (const ProviderRow& row : providerRows())
        if (holds(row, domain))
            return &row;
    return nullptr;
}

const ProviderRow* providerForServer(const QString& host) {
    for (const ProviderRow& row : providerRows())
        if (*row.host && host == QLatin1String(row.host))
            return &row;
    return nullptr;
}

const ProviderRow* providerForImapServer(const QString& host) {
    for (const ProviderRow& row : providerRows())
        if (*row.imapHost && host == QLatin1String(row.imapHost))
            return &row;
    return nullptr;
}

} // namespace plsr
