#pragma once
// The desktop shell's "open": hands a target (web address, mailto: link, file) to whatever the
// desktop opens it with. The result is deliberately ignored, as a link that fails to open is
// not worth a message box. Tests replace the opener to record what would have been opened.

#include <QString>
#include <functional>

namespace plsr {

using ShellOpener = std::function<void(const QString& target)>;

// Opens target with the desktop's handler (QDesktopServices underneath).
void shellOpen(const QString& target);

// Replaces the opener until the returned previous one is put back; pass {} for the real one.
ShellOpener setShellOpener(ShellOpener opener);

} // namespace plsr
