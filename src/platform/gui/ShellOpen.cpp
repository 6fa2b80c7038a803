#include "platform/gui/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace plsr {
namespace {

void openWithDesktop(const QString& target) {
    // TolerantMode keeps "mailto:" links and addresses typed by hand as they are.
    QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
}

ShellOpener& currentOpener() {
    static ShellOpener opener;
    return opener;
}

} // namespace

void shellOpen(const QString& target) {
    if (currentOpener())
        currentOpener()(target);
    else
        openWithDesktop(target);
}

ShellOpener setShellOpener(ShellOpener opener) {
    ShellOpener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

} // namespace plsr
