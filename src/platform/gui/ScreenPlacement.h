#pragma once
// Where a window opens: whole on the screen of the window it belongs to, over that window's
// middle, however large the size it was given (a small screen, a large scale).

class QWidget;

namespace plsr {

// Shrinks `window` to the room its screen has, no smaller than its layout allows, and moves it
// over its owner's middle (the screen's, without one), kept inside the screen.
void placeOnScreen(QWidget& window);

} // namespace plsr
