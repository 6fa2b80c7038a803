#pragma once
// A chosen clean through a real session, with a window double that chooses from the list by a
// function of the test's.

#include "clean/ChoosingWindow.h"
#include "session/CleanSession.h"
#include "support/InstantClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace plsr::test {

struct ChosenRig {
    CleanState state;
    ChoosingWindow window;
    CleanSession session{state, window};
    CleanRequest request;
    // The waits between sessions take no time; what they were is kept.
    InstantClock::Record waits;

    // `user` on 127.0.0.1, or at the host its account names.
    ChosenRig(const QString& user, const QString& password, quint16 port, SecurityMode security) {
        state.POPPort = port;
        window.account = user.contains(u'@') ? user : user + QStringLiteral("@127.0.0.1");
        window.password = password;
        request.account = window.account;
        request.credential = [password] { return password; };
        request.port = port;
        request.security = security;
        request.plan = CleanPlan::Select;
        request.confirmation = Confirmation::AlreadyConfirmed;
        session.setClock(std::make_unique<InstantClock>(waits));
    }

    // Runs the clean to its end; false when it did not end in time.
    bool clean(int timeoutMs = 60000) {
        session.start(request);
        QTimer wakeUp;
        wakeUp.start(100);
        QElapsedTimer elapsed;
        elapsed.start();
        while (window.outcomes.isEmpty()) {
            if (elapsed.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
};

} // namespace plsr::test
