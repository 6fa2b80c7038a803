#pragma once
// A stand-in for the main window: records every operation the engine asks for, in order, and
// answers confirmation boxes from a script. A hook runs while a box is "open", which is where the
// real window's nested event loop would deliver other events.

#include "clean/CleanWindow.h"

#include <QQueue>
#include <QStringList>
#include <functional>
#include <utility>

namespace plsr::test {

class WindowDouble : public CleanWindow {
public:
    QString account;
    QString password;
    bool confirm = true;
    QQueue<bool> confirmAnswers; // empty: Yes
    std::function<void(const QString& box)> whileBoxOpen;

    QString status;
    bool cleanEnabled = true;
    QStringList log;   // every operation, e.g. "status HELO bob", "enable 0", "error Invalid password"
    QStringList boxes; // only the boxes, e.g. "error Invalid password"
    QList<CleanOutcome> outcomes;              // every cleanEnded(), in order
    QList<std::pair<qint32, qint32>> progress; // every showProgress(done, total), in order

    void showStatus(const QString& text) override {
        status = text;
        log << QStringLiteral("status ") + text;
    }
    void clearStatus() override {
        status.clear();
        log << QStringLiteral("clear");
    }
    void setCleanEnabled(bool enabled) override {
        cleanEnabled = enabled;
        log << QStringLiteral("enable %1").arg(enabled ? 1 : 0);
    }
    QString accountText() const override { return account; }
    QString passwordText() const override { return password; }
    void focusPassword() override { log << QStringLiteral("focus password"); }
    bool confirmChecked() const override { return confirm; }
    void showError(const QString& text) override { box(QStringLiteral("error ") + text); }
    void showInformation(const QString& text) override { box(QStringLiteral("information ") + text); }
    bool askConfirmation(const QString& text) override {
        box(QStringLiteral("confirm ") + text);
        return confirmAnswers.isEmpty() ? true : confirmAnswers.dequeue();
    }

    void cleanEnded(const CleanOutcome& outcome) override { outcomes << outcome; }
    void showProgress(qint32 done, qint32 total) override { progress << std::pair(done, total); }

    QStringList statusTexts() const {
        QStringList texts;
        for (const QString& entry : log)
            if (entry.startsWith(QLatin1String("status ")))
                texts << entry.mid(7);
        return texts;
    }

private:
    void box(const QString& entry) {
        log << entry;
        boxes << entry;
        if (whileBoxOpen)
            whileBoxOpen(entry);
    }
};

} // namespace plsr::test
