/*
 * Builds a list of steps through chained calls, then gives each client that connects a session
 * object which starts on it. The builder methods only append to script_; nothing is sent or
 * awaited until a connection is accepted. Progress is then read by session index, and the waiting
 * methods poll those same readers while the event loop runs, which is what lets connections and
 * data come in meanwhile. Script, certificate and TLS mode are thus set before the first client
 * connects.
 */
#include "support/ScriptedPop3Server.h"

#include "support/ScriptedPop3Session.h"

#include <QSslSocket>
#include <QTest>

namespace plsr::test {

ScriptedPop3Server::ScriptedPop3Server(QObject* parent)
    : QObject(parent), server_(std::make_unique<Listener>()) {
    connect(server_.get(), &QTcpServer::newConnection, this, &ScriptedPop3Server::acceptClients);
}

// Defined here because unique_ptr needs the complete Listener and Session types to delete them,
// and the class definition only declares both.
ScriptedPop3Server::~ScriptedPop3Server() = default;

ScriptedPop3Server& ScriptedPop3Server::add(Step step) {
    script_.push_back(std::move(step));
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::nextSession() {
    return add({Step::Kind::NextSession, {}});
}

// Index of the step after the session-th NextSession, or after the last one if there are fewer.
// With Send, NextSession, Send, session 0 starts at 0, session 1 at 2, and session 5 also at 2. A
// script that ends in NextSession gives script_.size(), so callers must accept a start past the
// last step.
std::size_t ScriptedPop3Server::scriptStart(int session) const {
    std::size_t start = 0;
    int begun = 0;
    for (std::size_t i = 0; i < script_.size() && begun < session; ++i)
        if (script_[i].kind == Step::Kind::NextSession) {
            start = i + 1;
            ++begun;
        }
    return start;
}

ScriptedPop3Server& ScriptedPop3Server::send(const QByteArray& line) {
    return add({Step::Kind::Send, line + "\r\n"});
}

// Three pieces with a pause of 50 become five steps: Send, Pause, Send, Pause, Send. An empty list
// adds none.
ScriptedPop3Server& ScriptedPop3Server::sendRaw(const QByteArrayList& pieces, int pauseMs) {
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pauseMs > 0)
            pause(pauseMs);
        add({Step::Kind::Send, pieces[i]});
    }
    return *this;
}

ScriptedPop3Server& ScriptedPop3Server::expectLine(const QByteArray& line) {
    return add({Step::Kind::ExpectLine, line});
}

ScriptedPop3Server& ScriptedPop3Server::waitForLine() {
    return add({Step::Kind::WaitForLine, {}});
}

ScriptedPop3Server& ScriptedPop3Server::waitForBytes(qint64 count) {
    return add({Step::Kind::WaitForBytes, {}, count});
}

// The step's count holds milliseconds here, but bytes for waitForBytes() and flood().
ScriptedPop3Server& ScriptedPop3Server::pause(int ms) {
    return add({Step::Kind::Pause, {}, ms});
}
ScriptedPop3Server& ScriptedPop3Server::closeNormally() {
    return add({Step::Kind::Close, {}});
}
ScriptedPop3Server& ScriptedPop3Server::reset() {
    return add({Step::Kind::Reset, {}});
}
ScriptedPop3Server& ScriptedPop3Server::flood(qint64 bytes) {
    return add({Step::Kind::Flood, {}, bytes});
}

ScriptedPop3Server& ScriptedPop3Server::stall() {
    return add({Step::Kind::Stall, {}});
}
ScriptedPop3Server& ScriptedPop3Server::startTls() {
    return add({Step::Kind::StartTls, {}});
}

// Only the paths are stored; no file is opened, so a wrong path goes unnoticed by this call.
void ScriptedPop3Server::useCertificate(const QString& certFile, const QString& keyFile) {
    certFile_ = certFile;
    keyFile_ = keyFile;
}

QHostAddress ScriptedPop3Server::address() const {
    return server_->serverAddress();
}

quint16 ScriptedPop3Server::port() const {
    return server_->serverPort();
}

bool ScriptedPop3Server::listen(const QHostAddress& address) {
    return server_->listen(address, 0);
}

void ScriptedPop3Server::acceptClients() {
    // One newConnection signal may find several clients queued, so the queue is drained.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Taken before push_back, so it equals the new session's position in sessions_.
        const int index = sessionCount();
        // The cast is unchecked: Listener must queue only QSslSocket objects.
        sessions_.push_back(std::make_unique<Session>(*this, index, static_cast<QSslSocket*>(socket)));
        // Emitted once the session is stored but before it starts, so a slot can already look it
        // up by index.
        emit sessionStarted(index);
        if (implicitTls_)
            sessions_.back()->startImplicitTls();
        else
            sessions_.back()->play();
    }
}

// Both texts go into one arg() call, so a "%1" inside them is not taken for a placeholder.
// Percent-encoding makes stray bytes visible: a tab after "USER bob" shows as "USER bob%09".
void ScriptedPop3Server::recordMismatch(int session, const QByteArray& expected, const QByteArray& got) {
    mismatches_ << QStringLiteral("session %1: expected \"%2\", got \"%3\"")
                       .arg(session)
                       .arg(QString::fromLatin1(expected),
                            QString::fromLatin1(got.toPercentEncoding(" +-.")));
}

// Null for an index out of range, which the readers below turn into empty, 0 or false, so they can
// be polled before the client connects.
const ScriptedPop3Server::Session* ScriptedPop3Server::session(int index) const {
    return index >= 0 && index < sessionCount() ? sessions_[static_cast<std::size_t>(index)].get() : nullptr;
}

ScriptedPop3Server::Session* ScriptedPop3Server::session(int index) {
    return index >= 0 && index < sessionCount() ? sessions_[static_cast<std::size_t>(index)].get() : nullptr;
}

QByteArray ScriptedPop3Server::received(int index) const {
    const Session* s = session(index);
    return s ? s->received() : QByteArray();
}

QByteArrayList ScriptedPop3Server::chunks(int index) const {
    const Session* s = session(index);
    return s ? s->chunks() : QByteArrayList();
}

qint64 ScriptedPop3Server::flooded(int index) const {
    const Session* s = session(index);
    return s ? s->flooded() : 0;
}

bool ScriptedPop3Server::scriptEnded(int index) const {
    const Session* s = session(index);
    return s && s->scriptEnded();
}

bool ScriptedPop3Server::clientClosed(int index) const {
    const Session* s = session(index);
    return s && s->clientClosed();
}

bool ScriptedPop3Server::waitForSessions(int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return sessionCount() >= count; }, timeoutMs);
}

bool ScriptedPop3Server::waitForScriptEnd(int index, int timeoutMs) const {
    return QTest::qWaitFor([&] { return scriptEnded(index); }, timeoutMs);
}

bool ScriptedPop3Server::waitForClientClose(int index, int timeoutMs) const {
    return QTest::qWaitFor([&] { return clientClosed(index); }, timeoutMs);
}

// Searches the whole record, so bytes that came before the call count too.
bool ScriptedPop3Server::waitForReceived(const QByteArray& bytes, int index, int timeoutMs) const {
    return QTest::qWaitFor([&] { return received(index).contains(bytes); }, timeoutMs);
}

// Does nothing, and reports nothing, if that session does not exist yet.
void ScriptedPop3Server::sendNow(const QByteArray& bytes, int index) {
    if (Session* s = session(index))
        s->sendNow(bytes);
}

void ScriptedPop3Server::closeNow(int index) {
    if (Session* s = session(index))
        s->closeNormally();
}

void ScriptedPop3Server::resetNow(int index) {
    if (Session* s = session(index))
        s->reset();
}

} // namespace plsr::test
