#pragma once
// Where the program keeps a secret it was asked to remember (a refresh token, a password the user
// asked it to keep): the desktop's keyring when one answers, else only memory for this run. The
// answers come later, from the event loop, because a keyring is another process that may prompt.
// Nothing here writes a secret to a file, a log or the screen.

#include <QString>
#include <functional>
#include <optional>

namespace plsr {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // False when no keyring answers: what is written is kept for this run only.
    virtual bool persistent() const = 0;
    // Why not, in words for a tooltip or a help line; empty when persistent() is true.
    virtual QString whyNotPersistent() const = 0;

    using ReadDone = std::function<void(std::optional<QString> secret)>;
    using WriteDone = std::function<void(bool done)>;
    virtual void read(const QString& key, ReadDone done) = 0;
    virtual void write(const QString& key, const QString& secret, WriteDone done) = 0;
    virtual void remove(const QString& key, WriteDone done) = 0;
};

} // namespace plsr
