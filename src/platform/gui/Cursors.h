#pragma once
// The program's table of screen cursors: controls refer to a cursor by its number, as the
// original desktop did, and the image behind a number is whatever was registered last.

#include <QCursor>
#include <QString>
#include <optional>

namespace plsr::Screen {

// The number under which the link label registers its hand.
inline constexpr int HandCursorId = 5;

// Registers cursor under id, replacing what was there.
void setCursor(int id, const QCursor& cursor);

// The cursor registered under id, or the arrow when nothing is.
QCursor cursor(int id);

// Loads the cursor image stored in the program's resources under name. Its hot spot comes from
// the image's "HotSpot" text ("x,y"), as a cursor file carries its own; without one it is the
// top left corner. Nothing when the program holds no such image.
std::optional<QCursor> loadCursorResource(const QString& name);

} // namespace plsr::Screen
