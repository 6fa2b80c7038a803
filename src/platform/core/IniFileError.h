#pragma once
// EIniFileException: a write to the settings file that did not complete. Its text is
// "Unable to write to " + the file's full path. It is not a socket failure, so the
// application-wide handler drops it without a message.

#include <QString>
#include <stdexcept>

namespace plsr {

class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const QString& fileName)
        : EIniFileException(QStringLiteral("Unable to write to ") + fileName, 0) {}

    const QString& message() const { return message_; }

private:
    EIniFileException(const QString& message, int)
        : std::runtime_error(message.toStdString()), message_(message) {}

    QString message_;
};

} // namespace plsr
