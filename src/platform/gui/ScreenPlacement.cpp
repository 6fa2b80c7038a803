/*
 * Fits a window together with its frame into the free area of a screen: it measures the frame,
 * limits the size, centres the result and then pushes it back inside the edges.
 */
#include "platform/gui/ScreenPlacement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace plsr {

void placeOnScreen(QWidget& window) {
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : window.screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // The frame's own margins, as the desktop draws them (none known before the first show).
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QSize most = room.size().shrunkBy(frame);
    // The room wins over the minimum: with 800 free, a width of 1000 and a minimum of 900 both
    // come down to 800.
    window.resize(window.size().boundedTo(most).expandedTo(window.minimumSizeHint().boundedTo(most)));
    QRect place(QPoint(), window.size().grownBy(frame));
    place.moveCenter(owner ? owner->frameGeometry().center() : room.center());
    // right() is the last pixel inside, hence the + 1: in 0 to 1919, a width of 400 may start at
    // 1520 at most. The max keeps the upper bound from falling below the lower, which std::clamp
    // requires.
    place.moveLeft(
        std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width() + 1)));
    place.moveTop(
        std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - place.height() + 1)));
    window.move(place.topLeft());
}

} // namespace plsr
