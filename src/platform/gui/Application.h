#pragma once
// The application object: the program's title and help file, the one failure hook that every
// event handler hands its exceptions to, the main window and the message loop. Forms are owned
// by it, as on the desktop the program was first written for, and are destroyed before the
// rest of Qt goes away.

#include <QApplication>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <utility>

namespace plsr {

class TApplication : public QApplication {
    Q_OBJECT

public:
    using ExceptionHandler = std::function<void(std::exception_ptr failure)>;

    TApplication(int& argc, char** argv);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The one application object; it must exist before any form.
    static TApplication& instance();
    static bool exists();

    // Desktop integration that does not depend on the title: the desktop entry and the icon.
    void Initialize();

    QString Title() const { return title_; }
    void setTitle(const QString& title);
    QString HelpFile() const { return helpFile_; }
    void setHelpFile(const QString& path) { helpFile_ = path; }

    // Called with every failure that a handler catches; without one, failures are dropped.
    ExceptionHandler OnException;
    // Hands a failure to OnException. Never throws: nothing may escape into the event loop.
    void HandleException(std::exception_ptr failure) noexcept;

    // Asks the help viewer for a page of HelpFile (a Windows Help command and its data).
    void HelpCommand(int command, quintptr data);

    // Creates a form owned by the application; the first one becomes the main window.
    template <typename Form, typename... Args> void CreateForm(Form*& reference, Args&&... args) {
        reference = new Form(std::forward<Args>(args)...);
        adopt(reference);
    }
    QWidget* MainForm() const { return mainForm_; }

    // Shows the main window and runs the message loop until it closes; returns the exit code.
    int Run();

    // The last line of defence for handlers that forgot to catch.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void adopt(QWidget* form);

    QString title_;
    QString helpFile_;
    QPointer<QWidget> mainForm_;
    QList<QPointer<QWidget>> forms_;
};

// The program's main icon at the sizes a window's title bar and task switcher use, each
// decoded only when something draws it (ProgramIcon.cpp).
QIcon programIcon();

// The application object, as the forms and handlers see it.
inline TApplication& Application() {
    return TApplication::instance();
}

// Runs one event handler; whatever it throws goes to the application's failure hook.
template <typename Handler> void handled(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        if (TApplication::exists())
            Application().HandleException(std::current_exception());
    }
}

} // namespace plsr
