#pragma once
// An access token from a command of the user's own (a company's token helper, a password
// manager's): its words split as a shell would, run without one; the first line of what it
// prints is the token. Its standard error and input stay the program's, so that it can ask for a
// passphrase. Output past 4 KiB is refused and the command killed, as for a password command;
// there is no deadline, since it may be waiting for its user.

#include <QObject>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>

namespace plsr {

struct TokenCommandResult {
    bool ok = false;
    QString token; // ok: the first line, without its line end
    QString error; // not ok: one line that names the command, never its output
};

class TokenCommand : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxOutputBytes = 4096;

    explicit TokenCommand(QObject* parent = nullptr);
    ~TokenCommand() override;

    // done is called once, from the event loop, unless cancel() comes first.
    void run(const QString& command, std::function<void(const TokenCommandResult&)> done);
    // Kills a command still running; done is not called.
    void cancel();

private:
    void finish(const TokenCommandResult& result);
    void read();
    void ended();

    std::unique_ptr<QProcess> process_;
    QString program_;
    QByteArray output_;
    bool tooLong_ = false;
    std::function<void(const TokenCommandResult&)> done_;
};

} // namespace plsr
