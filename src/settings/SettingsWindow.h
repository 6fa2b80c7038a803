#pragma once
// What the settings operations ask of the main window: the account field and the two check
// marks of the options, nothing more. The names match CleanWindow's, so one override in the window serves
// both interfaces.

#include <QString>

namespace plsr {

class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;

    virtual QString accountText() const = 0; // ePOPAcc, untrimmed
    virtual void setAccountText(const QString& text) = 0;
    virtual bool confirmChecked() const = 0; // mnConfirm, "&Confirmation Before Delete"
    virtual void setConfirmChecked(bool checked) = 0;
    virtual bool rememberPasswordChecked() const { return false; } // "&Remember Password"
    virtual void setRememberPasswordChecked(bool /*checked*/) {}
};

} // namespace plsr
