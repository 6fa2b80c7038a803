#include "platform/net/LingeringClose.h"

#include <QCoreApplication>
#include <array>

namespace plsr::net {

void LingeringClose::start(native::Handle socket, SendQueue unsent) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        native::close(socket);
        return;
    }
    auto* closing = new LingeringClose(socket, std::move(unsent), app);
    closing->sendRest();
}

LingeringClose::LingeringClose(native::Handle socket, SendQueue unsent, QObject* parent)
    : QObject(parent), socket_(socket), unsent_(std::move(unsent)), writable_(QSocketNotifier::Write),
      readable_(QSocketNotifier::Read) {
    writable_.setSocket(socket_);
    readable_.setSocket(socket_);
    connect(&writable_, &QSocketNotifier::activated, this, &LingeringClose::sendRest);
    connect(&readable_, &QSocketNotifier::activated, this, &LingeringClose::readAndDrop);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &LingeringClose::finish);
    deadline_.start(kGraceMs);
}

LingeringClose::~LingeringClose() {
    if (socket_ != native::kNoHandle)
        native::close(socket_);
}

void LingeringClose::sendRest() {
    if (unsent_.writeTo(socket_) != 0) {
        finish();
        return;
    }
    if (!unsent_.isEmpty()) {
        writable_.setEnabled(true);
        return;
    }
    writable_.setEnabled(false);
    native::shutdownSending(socket_);
    readable_.setEnabled(true);
}

void LingeringClose::readAndDrop() {
    std::array<char, 16 * 1024> scratch{};
    for (;;) {
        const native::Result got = native::receive(socket_, scratch.data(), scratch.size());
        if (got.failed() && native::interrupted(got.error))
            continue;
        if (got.failed() && native::wouldBlock(got.error))
            return;
        if (got.failed() || got.value == 0)
            break;
    }
    finish();
}

void LingeringClose::finish() {
    if (socket_ == native::kNoHandle)
        return;
    writable_.setEnabled(false);
    readable_.setEnabled(false);
    deadline_.stop();
    native::close(socket_);
    socket_ = native::kNoHandle;
    deleteLater();
}

} // namespace plsr::net
