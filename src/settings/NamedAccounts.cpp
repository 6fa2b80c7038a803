/*
 * Reads the account sections of the settings file into NamedAccount values and writes changed ones
 * back. Reading does not stop at a bad value: readNamedAccount fills what it can and puts the
 * first fault it meets in problem, which a caller has to check before using the rest. Writing
 * compares two lists, before and after, through NamedAccount's operator==, and withNamedAccounts
 * drops or rebuilds whole sections in the file's bytes. writeNamedAccounts adds the file access
 * around that and throws when reading or replacing fails. Both directions share the key names and
 * the credentialKeys table, so a key is spelled alike in each.
 */
#include "settings/NamedAccounts.h"

#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/ProfileFileStore.h"
#include "platform/core/TextRules.h"
#include "settings/CleanSettings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace plsr::settings {

namespace {

const QString KeyAccount = QStringLiteral("Account");
// Looked up only so that a section holding it can be refused; keysOf never writes it.
const QString KeyPassword = QStringLiteral("Password");
const QString KeyConfirm = QStringLiteral("Confirm");
const QString KeyOlderThan = QStringLiteral("OlderThan");
const QString KeyLargerThan = QStringLiteral("LargerThan");
const QString KeyFrom = QStringLiteral("From");
const QString KeySubject = QStringLiteral("Subject");
const QString KeyKeepNewest = QStringLiteral("KeepNewest");

// One row ties a credential source to its key. takesText decides both how the value is checked on
// reading and whether keysOf writes credentialText or a plain "yes".
struct CredentialKey {
    CredentialSource source;
    QString key;
    bool takesText; // else a yes or no
};

// Ask has no row, so an account that asks for its password gets no credential line.
// readNamedAccount tests the keys in this order, not in the order of the file.
const QList<CredentialKey>& credentialKeys() {
    static const QList<CredentialKey> keys{
        {CredentialSource::PasswordCommand, QStringLiteral("PasswordCommand"), true},
        {CredentialSource::PasswordFile, QStringLiteral("PasswordFile"), true},
        {CredentialSource::Credential, QStringLiteral("Credential"), true},
        {CredentialSource::Keyring, QStringLiteral("Keyring"), false},
        {CredentialSource::TokenCommand, QStringLiteral("TokenCommand"), true},
        {CredentialSource::OAuth2, QStringLiteral("OAuth2"), false},
    };
    return keys;
}

QString sectionOf(const QString& name) {
    return AccountSectionPrefix + name;
}

// yes, no, on, off, true, false, 1, 0; nothing for any other word.
std::optional<bool> yesOrNo(const QString& value) {
    const QString word = lowerAZ(trimmed(value));
    if (word == u"yes" || word == u"on" || word == u"true" || word == u"1")
        return true;
    if (word == u"no" || word == u"off" || word == u"false" || word == u"0")
        return false;
    return std::nullopt;
}

// A whole number from 0 to 2147483647, or nothing. toInt reports failure for "", "5x" and
// 2147483648; it would take "+5", so that sign is refused separately.
std::optional<qint32> countIn(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 0 || text.startsWith(u'+'))
        return std::nullopt;
    return n;
}

// The lines of a section, in the order a reader expects them.
// shared: the settings of section "settings". A value that is the same there is left to it, so
// that a later change in section "settings" reaches the account too.
QList<std::pair<QString, QString>> keysOf(const NamedAccount& a, const StandingSettings& shared) {
    QList<std::pair<QString, QString>> keys{{KeyAccount, a.account}};
    // At most one row matches, since a source stands in the table once.
    for (const CredentialKey& c : credentialKeys())
        if (c.source == a.credential)
            keys.append({c.key, c.takesText ? a.credentialText : QStringLiteral("yes")});
    const auto own = standingSettingsKeys(a.settings);
    const auto inherited = standingSettingsKeys(shared);
    // The two lists are paired by index, which needs standingSettingsKeys to give the same keys in
    // the same order for both arguments. With Rounds at 3 here and 2 in shared, Rounds=3 is
    // written; with 2 in both, the line is left out.
    for (qsizetype i = 0; i < own.size(); ++i)
        if (own[i].second != inherited[i].second)
            keys.append(own[i]);
    const MessageFilter& r = a.rules;
    // The test is for presence, not for the number: a rule of 0 days is still written as
    // OlderThan=0. The same holds for LargerThan and KeepNewest.
    if (r.olderThanDays)
        keys.append({KeyOlderThan, intToStr(*r.olderThanDays)});
    if (r.largerThan)
        keys.append({KeyLargerThan, QString::number(*r.largerThan)});
    // An empty text means no such rule, and its key must stay out: readNamedAccount reports a From
    // or Subject that is present but empty as a problem.
    if (!r.fromContains.isEmpty())
        keys.append({KeyFrom, r.fromContains});
    if (!r.subjectContains.isEmpty())
        keys.append({KeySubject, r.subjectContains});
    if (r.keepNewest)
        keys.append({KeyKeepNewest, intToStr(*r.keepNewest)});
    keys.append({KeyConfirm, a.confirm ? QStringLiteral("yes") : QStringLiteral("no")});
    return keys;
}

// The result points into accounts, so it is good only while that list lives unchanged; null when
// no name matches. Case is ignored, so "Work" finds "work".
const NamedAccount* named(const QList<NamedAccount>& accounts, const QString& name) {
    for (const NamedAccount& a : accounts)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

} // namespace

// Decides what withNamedAccounts rewrites. A field added to NamedAccount or MessageFilter must be
// compared here too, or a change to it alone would count as none and never reach the file.
bool NamedAccount::operator==(const NamedAccount& o) const {
    const auto sameRules = [](const MessageFilter& a, const MessageFilter& b) {
        return a.olderThanDays == b.olderThanDays && a.largerThan == b.largerThan &&
               a.fromContains == b.fromContains && a.subjectContains == b.subjectContains &&
               a.keepNewest == b.keepNewest;
    };
    return name == o.name && account == o.account && credential == o.credential &&
           credentialText == o.credentialText && settings == o.settings && sameRules(rules, o.rules) &&
           confirm == o.confirm && problem == o.problem;
}

QString namedAccountNameProblem(const QString& name) {
    // The name is also a systemd unit's instance and a word on a command line.
    static const QRegularExpression usable(QStringLiteral("^[A-Za-z0-9._@-]+$"));
    // The pattern is anchored at both ends and needs one character or more, so an empty name is
    // refused, as is one with a blank or a ']' that would upset the section header.
    if (!usable.match(name).hasMatch())
        return QStringLiteral(
                   "An account's name is made of letters, digits, '.', '_', '-' and '@', not \"%1\".")
            .arg(name);
    if (name.compare(AllAccounts, Qt::CaseInsensitive) == 0)
        return QStringLiteral("\"all\" names every account and cannot be the name of one.");
    return QString();
}

QStringList namedAccountNames(const TIniFile& ini) {
    QStringList names;
    // "[account work]" gives "work". Sections without the prefix are passed over, and the names
    // are not checked here; readNamedAccount does that.
    for (const QString& section : ini.SectionNames())
        if (section.startsWith(AccountSectionPrefix, Qt::CaseInsensitive))
            names << section.mid(AccountSectionPrefix.size()).trimmed();
    return names;
}

NamedAccount readNamedAccount(const TIniFile& ini, const QString& name) {
    NamedAccount a;
    a.name = name;
    const QString section = sectionOf(name);
    // Keeps the first problem and drops later ones, so the order of the checks below decides which
    // message the user sees.
    const auto say = [&a](const QString& problem) {
        if (a.problem.isEmpty())
            a.problem = problem;
    };
    // Without this early return a missing section would read as an account made of defaults,
    // reported merely as lacking its Account.
    if (!namedAccountNames(ini).contains(name, Qt::CaseInsensitive)) {
        say(QStringLiteral("No account named %1 in %2.").arg(name, QDir::toNativeSeparators(ini.FileName())));
        return a;
    }
    say(namedAccountNameProblem(name));
    // A missing key reads as empty text, so where absent and empty must be told apart the code
    // asks ValueExists first.
    const auto text = [&](const QString& key) { return ini.ReadString(section, key, QString()); };
    a.account = trimmed(text(KeyAccount));
    a.settings = readStandingSettings(ini, section);
    if (ini.ValueExists(section, KeyPassword))
        say(QStringLiteral("The account %1 has a Password in the settings file; a password is never kept "
                           "there: use PasswordCommand, PasswordFile, Credential or Keyring=yes.")
                .arg(name));
    if (a.account.isEmpty())
        say(QStringLiteral("The account %1 has no Account (user@host).").arg(name));

    for (const CredentialKey& c : credentialKeys()) {
        if (!ini.ValueExists(section, c.key))
            continue;
        const QString value = text(c.key);
        if (!c.takesText) {
            const std::optional<bool> on = yesOrNo(value);
            if (!on)
                say(QStringLiteral("%1 of the account %2 takes yes or no, not \"%3\".")
                        .arg(c.key, name, value));
            // Keyring=no counts as no credential at all, so it may stand beside another one. An
            // unreadable word is skipped in the same way, but its problem is already noted.
            if (!on.value_or(false))
                continue;
        } else if (trimmed(value).isEmpty()) {
            say(QStringLiteral("%1 of the account %2 is empty.").arg(c.key, name));
            continue;
        }
        // Anything but Ask means an earlier row was already taken. With PasswordFile and
        // Keyring=yes both present, the later row, Keyring, ends up in credential, and problem
        // marks the account as unusable.
        if (a.credential != CredentialSource::Ask)
            say(QStringLiteral(
                    "The account %1 names more than one credential; it takes one of PasswordCommand, "
                    "PasswordFile, Credential, Keyring, TokenCommand and OAuth2.")
                    .arg(name));
        a.credential = c.source;
        // The text is stored as read; trimming served only the test for emptiness above.
        a.credentialText = c.takesText ? value : QString();
    }

    // A rule that cannot be read would clean by another than the one written: refused.
    const auto count = [&](const QString& key, const QString& what) -> std::optional<qint32> {
        if (!ini.ValueExists(section, key))
            return std::nullopt;
        const std::optional<qint32> n = countIn(trimmed(text(key)));
        if (!n)
            say(QStringLiteral("%1 of the account %2 takes %3 from 0 on, not \"%4\".")
                    .arg(key, name, what, text(key)));
        return n;
    };
    a.rules.olderThanDays = count(KeyOlderThan, QStringLiteral("a number of days"));
    a.rules.keepNewest = count(KeyKeepNewest, QStringLiteral("a number"));
    if (ini.ValueExists(section, KeyLargerThan)) {
        a.rules.largerThan = parseSize(trimmed(text(KeyLargerThan)));
        if (!a.rules.largerThan)
            say(QStringLiteral(
                    "LargerThan of the account %1 takes a size such as 500000, 100K, 5M or 1G, not "
                    "\"%2\".")
                    .arg(name, text(KeyLargerThan)));
    }
    // Each key is paired with a pointer to its field, so one loop body fills both text rules.
    for (const auto& [key, field] :
         {std::pair{KeyFrom, &a.rules.fromContains}, std::pair{KeySubject, &a.rules.subjectContains}}) {
        if (!ini.ValueExists(section, key))
            continue;
        *field = text(key);
        // An empty text would select every message.
        if (field->isEmpty())
            say(QStringLiteral("%1 of the account %2 is empty.").arg(key, name));
    }
    if (ini.ValueExists(section, KeyConfirm)) {
        const std::optional<bool> confirm = yesOrNo(text(KeyConfirm));
        if (!confirm)
            say(QStringLiteral("Confirm of the account %1 takes yes or no, not \"%2\".")
                    .arg(name, text(KeyConfirm)));
        // An unreadable word falls back to asking, the cautious choice; a missing key leaves the
        // default, which is also true.
        a.confirm = confirm.value_or(true);
    }
    return a;
}

QByteArray withNamedAccounts(const QByteArray& file, const QList<NamedAccount>& before,
                             const QList<NamedAccount>& after, const StandingSettings& shared) {
    profile::Document document(file);
    // First pass: takes out accounts that are gone or changed. After a rename from "work" to
    // "home", "work" has no match in after and goes here, while the second pass adds "home".
    for (const NamedAccount& old : before) {
        const NamedAccount* now = named(after, old.name);
        if (!now || !(*now == old))
            document.removeSection(sectionOf(old.name));
    }
    for (const NamedAccount& now : after) {
        const NamedAccount* old = named(before, now.name);
        // An unchanged account is left alone, so its section keeps its lines and its place in the
        // file.
        if (old && *old == now)
            continue;
        // Clears a section of this name that before did not know of, so that none of its old keys
        // mix with the new ones.
        document.removeSection(sectionOf(now.name));
        for (const auto& [key, value] : keysOf(now, shared))
            document.setValue(sectionOf(now.name), key, value);
    }
    return document.bytes();
}

void writeNamedAccounts(const QString& path, const QList<NamedAccount>& before,
                        const QList<NamedAccount>& after) {
    // List equality also looks at order: a mere reordering gets past this test, though
    // withNamedAccounts then finds no account to rewrite.
    if (before == after)
        return;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const std::optional<QByteArray> file = path.isEmpty() ? std::nullopt : profile::readFile(path);
    // The test of file comes first, so *file is never read when empty. The shared settings are
    // taken from the file as it stands now, not from the caller.
    if (!file ||
        !profile::replaceFile(
            path, withNamedAccounts(*file, before, after, readStandingSettings(TIniFile(path), Section))))
        throw EIniFileException(shown);
}

} // namespace plsr::settings
