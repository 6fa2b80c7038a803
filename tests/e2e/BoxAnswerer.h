#pragma once
// Answers every message box the real window opens by pressing a key in it, as a user would, and
// remembers what each box said ("Title: text"). A box can be held open for a while first, so that
// the server can act while it is on screen.

#include "platform/gui/MessageDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace plsr::test {

class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(int key, int holdMs = 0) : key_(key), holdMs_(holdMs) {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(20);
    }
    QStringList seen;
    // Runs once for each box, when it is first seen.
    std::function<void(const QString& box)> onBox;
    // The key waits until this holds too (and the hold time has passed).
    std::function<bool()> readyToAnswer;

private:
    void look() {
        auto* box = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box != current_) {
            current_ = box;
            shownFor_.start();
            seen << boxTitle(box->kind()) + QStringLiteral(": ") + box->text();
            if (onBox)
                onBox(seen.last());
        }
        if (shownFor_.elapsed() < holdMs_ || (readyToAnswer && !readyToAnswer()))
            return;
        QTest::keyClick(box, Qt::Key(key_));
    }
    int key_;
    int holdMs_;
    QTimer timer_;
    QPointer<MessageDialog> current_;
    QElapsedTimer shownFor_;
};

} // namespace plsr::test
