// The whole engine over IMAP, from the button to LOGOUT, against a server that sends arbitrary
// bytes in arbitrary pieces (and, more often, replies with the tags of the commands sent, or
// answers the last command as a server would), closes,
// fails or fails its TLS handshake at any point (also while a box is open), and a user who answers
// the boxes either way, chooses any of the listed messages and presses the button again, under
// every "Security" word. After every call:
// - every command is exactly one line with a tag of its own, ends with CR LF and holds no NUL;
// - UID STORE, UID MOVE and UID EXPUNGE name only UIDs the server gave in a SEARCH (or, in the
//   Trash, in a COPYUID), only those the window chose when it chose, only after the go-ahead;
// - a plain EXPUNGE only after UID SEARCH DELETED, and nothing after LOGOUT;
// - the password goes out only in LOGIN (or inside a SASL response), never in plain text beyond
//   this computer unless Security=none, and shows in no status text or box;
// - the engine's input stays bounded;
// - one outcome for each clean, before the button comes back; "deleted" with messages marked
//   only when the server accepted an expunge or a move.

#include "ImapDialogueHarness.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace {

void run(FuzzedDataProvider& in) {
    fuzz::imap::Harness h(in);
    h.state.POPPort = 110;
    h.state.Security = in.PickValueInArray({plsr::SecurityMode::Auto, plsr::SecurityMode::None,
                                            plsr::SecurityMode::Tls, plsr::SecurityMode::StartTls});
    h.window.confirm = in.ConsumeBool();
    h.tokenLogin = in.ConsumeBool();
    h.choosing = in.ConsumeBool();
    if (in.ConsumeBool())
        h.connection.peer = QStringLiteral("192.0.2.7"); // beyond this computer
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        h.window.account = QStringLiteral("imap://") + QString::fromUtf8(in.ConsumeRandomLengthString(40));
        h.window.password = QString::fromUtf8(in.ConsumeRandomLengthString(20));
        h.checkPassword = false;
        break;
    case 1:
        h.window.account = QStringLiteral("imaps://bob@imap.example.com");
        break;
    case 2:
        h.window.account = QStringLiteral("bob@mailhost");
        h.state.Protocol = plsr::ProtocolChoice::Imap;
        break;
    default:
        break;
    }
    h.startClean();
    for (int events = 0; events < 400 && in.remaining_bytes() > 0; ++events) {
        const int kind = in.ConsumeIntegralInRange<int>(0, 11);
        if (kind == 11)
            h.startClean();
        else
            h.serverEvent(kind < 9 ? kind : 8);
        h.afterEveryCall();
    }
}

} // namespace

// The wait after "[THROTTLED]" is a single-shot timer, which deletes itself once it has fired,
// after the dialogue is gone if need be. No event loop runs here, so none fires: the application
// gives the timers their owner (the event dispatcher), and each input's are dropped after it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    run(in);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        qDeleteAll(dispatcher->findChildren<QObject*>(Qt::FindDirectChildrenOnly));
    return 0;
}
