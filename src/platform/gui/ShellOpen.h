#pragma once
// The desktop shell's "open": hands a target (web address, mailto: link, file) to whatever the
// desktop opens it with. A target that nothing opens (no web browser or mail program installed)
// is reported in an error box that names it, so that a link never fails without a word. Tests
// replace the opener to record what would have been opened and to say whether it was.

#include <QString>
#include <functional>

class QWidget;

namespace plsr {

// true when the desktop took the target.
using ShellOpener = std::function<bool(const QString& target)>;

// Opens target with the desktop's handler (QDesktopServices underneath); when that fails, shows
// shellOpenFailure(target) in an error box over parent. Returns whether the target was opened.
bool shellOpen(const QString& target, QWidget* parent = nullptr);

// As shellOpen(), without the box: for a caller that says so in its own words.
bool shellTryOpen(const QString& target);

// The error box's text for a target that could not be opened.
QString shellOpenFailure(const QString& target);

// Replaces the opener until the returned previous one is put back; pass {} for the real one.
ShellOpener setShellOpener(ShellOpener opener);

} // namespace plsr
