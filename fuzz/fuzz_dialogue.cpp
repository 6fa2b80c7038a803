// The whole engine, from the button to QUIT, against a server that sends arbitrary bytes in
// arbitrary pieces, closes, fails or fails its TLS handshake at any point (also while a box is
// open), and a user who answers the boxes either way and presses the button again, under every
// "Security" word. After every call:
// - every command is exactly one line, ends with CR LF and holds no other CR, LF or NUL;
// - DELE numbers go 1, 2, 3... in order, the first only after the user's go-ahead when asked;
// - QUIT comes only after DELE 1..N for the N of STAT, with a reply line for each, and nothing
//   is sent on the connection after QUIT;
// - the password goes out only in PASS, after USER, and shows in no status text or box; given as
//   an OAuth2 token, it goes out only inside its response, after AUTH and the server's "+", and
//   neither it nor the response shows;
// - nothing of the account goes out in plain text when TLS was asked for or STLS was listed;
// - Step is one of the steps, 0 to 13 (6: the reply to QUIT, 7: the capabilities after login,
//   9 to 13 a token's login only);
// - one outcome for each clean, before the button comes back; "deleted" and the success box
//   only when the server accepted QUIT.

#include "DialogueHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Harness h(in);
    h.state.POPPort = 110;
    h.state.Security = in.PickValueInArray({plsr::SecurityMode::Auto, plsr::SecurityMode::None,
                                            plsr::SecurityMode::Tls, plsr::SecurityMode::StartTls});
    h.window.confirm = in.ConsumeBool();
    h.tokenLogin = in.ConsumeBool();
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        // Any account and password, line breaks and NULs included: none may reach the wire but
        // as the one line of its command.
        h.window.account = QString::fromUtf8(in.ConsumeRandomLengthString(40));
        h.window.password = QString::fromUtf8(in.ConsumeRandomLengthString(20));
        h.checkPassword = false;
        break;
    case 1:
        h.window.account = QStringLiteral("bob@example.com@pop.example.com:995");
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
            h.serverEvent(kind < 8 ? kind : 1);
        h.afterEveryCall();
    }
    return 0;
}
