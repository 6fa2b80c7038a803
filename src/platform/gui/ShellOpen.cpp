/*
 * Passes a target to a replaceable opener, or to the desktop when none is set; shellOpen() adds an
 * error box on failure to what shellTryOpen() does.
 */
#include "platform/gui/ShellOpen.h"

#include "platform/gui/MessageBoxes.h"

#include <QDesktopServices>
#include <QUrl>

namespace plsr {
namespace {

bool openWithDesktop(const QString& target) {
    // TolerantMode keeps "mailto:" links and addresses typed by hand as they are.
    return QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
}

// Shared by the whole program and made on first use; an empty function means the desktop's own
// handler.
ShellOpener& currentOpener() {
    static ShellOpener opener;
    return opener;
}

} // namespace

QString shellOpenFailure(const QString& target) {
    return QStringLiteral("Cannot open ") + target + QStringLiteral(" !!");
}

bool shellTryOpen(const QString& target) {
    return currentOpener() ? currentOpener()(target) : openWithDesktop(target);
}

bool shellOpen(const QString& target, QWidget* parent) {
    const bool opened = shellTryOpen(target);
    if (!opened)
        showErrorBox(shellOpenFailure(target), parent);
    return opened;
}

ShellOpener setShellOpener(ShellOpener opener) {
    // A moved-from function has no defined content, so the new opener must be assigned straight
    // after.
    ShellOpener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

} // namespace plsr
