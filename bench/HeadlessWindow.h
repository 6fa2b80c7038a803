#pragma once
// The main window's part in a clean, without a screen and without memory of its own: it keeps
// the latest status text and the boxes, says Yes to the confirmation, and nothing more. A
// recording double would grow with every status text and hide whether the engine stays flat.

#include "clean/CleanWindow.h"

#include <QStringList>
#include <optional>

namespace plsr::bench {

class HeadlessWindow : public CleanWindow {
public:
    QString account;
    QString password;
    QString status;
    QStringList boxes;
    bool cleanEnabled = true;
    std::optional<CleanOutcome> outcome; // the last clean's, once it has ended

    void showStatus(const QString& text) override { status = text; }
    void clearStatus() override { status.clear(); }
    void setCleanEnabled(bool enabled) override { cleanEnabled = enabled; }
    QString accountText() const override { return account; }
    QString passwordText() const override { return password; }
    void focusPassword() override {}
    bool confirmChecked() const override { return false; }
    void showError(const QString& text) override { boxes << QStringLiteral("error ") + text; }
    void showInformation(const QString& text) override { boxes << QStringLiteral("information ") + text; }
    bool askConfirmation(const QString& text) override {
        boxes << QStringLiteral("confirm ") + text;
        return true;
    }
    void cleanEnded(const CleanOutcome& ended) override { outcome = ended; }
    void showProgress(qint32, qint32) override {}
};

} // namespace plsr::bench
