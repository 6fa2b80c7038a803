#include "platform/gui/Application.h"

#include "platform/gui/Help.h"

namespace plsr {
namespace {

TApplication* theApplication = nullptr;

// The desktop entry that names the program on Linux desktops (res/pelsaran.desktop).
const char* const DesktopEntryName = "pelsaran";

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Q_ASSERT(!theApplication);
    theApplication = this;
}

TApplication::~TApplication() {
    // Widgets must go before the QApplication they belong to.
    for (const QPointer<QWidget>& form : std::as_const(forms_))
        delete form.data();
    theApplication = nullptr;
}

TApplication& TApplication::instance() {
    Q_ASSERT(theApplication);
    return *theApplication;
}

bool TApplication::exists() {
    return theApplication != nullptr;
}

void TApplication::Initialize() {
    setDesktopFileName(QString::fromLatin1(DesktopEntryName));
    const QIcon icon = programIcon();
    if (!icon.isNull())
        setWindowIcon(icon);
}

void TApplication::setTitle(const QString& title) {
    title_ = title;
    // The name the desktop knows the program by; it also names the user's configuration folder.
    setApplicationName(title);
}

void TApplication::HandleException(std::exception_ptr failure) noexcept {
    if (!OnException)
        return;
    try {
        OnException(std::move(failure));
    } catch (...) {
        // The failure hook is the last stop; what it throws is dropped.
    }
}

void TApplication::HelpCommand(int command, quintptr data) {
    help::helpCommand(helpFile_, command, data, mainForm_);
}

void TApplication::adopt(QWidget* form) {
    forms_.append(form);
    if (!mainForm_)
        mainForm_ = form;
}

int TApplication::Run() {
    if (mainForm_)
        mainForm_->show();
    return exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

} // namespace plsr
