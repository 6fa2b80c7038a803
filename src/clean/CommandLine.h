#pragma once
// What may go into a command line: the user and the password are typed (or pasted) text, and a
// line break (or NUL) inside them would end the command early and make the rest a command of its
// own. They are checked at the click and again where they are sent, since the password field is
// read only then.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace plsr {

inline bool breaksCommandLine(QStringView text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

// A command as it goes out: its text and the line end.
inline QByteArray commandLine(const QString& text) {
    return (text + QStringLiteral("\r\n")).toUtf8();
}

} // namespace plsr
