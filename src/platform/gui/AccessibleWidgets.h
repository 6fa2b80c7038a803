#pragma once
// How the program's own widgets reach screen readers. Qt describes a widget it does not know as
// an unnamed "filler"; these interfaces say what ours are:
//   TStatusBar     a status bar named by its text, its progress as its value; it tells the
//                  accessibility layer when either changes (at the pace it repaints)
//   MessageDialog  an alert named by its title, its text a static text object inside it,
//                  announced when the box opens

#include <functional>

class QAccessibleEvent;

namespace plsr {

// Makes Qt use the interfaces above; safe to call any number of times.
void installAccessibleWidgets();

// Hands event to the accessibility layer, which passes it to a screen reader when one is
// listening (and drops it at once otherwise), or to the listener tests put in its place.
void tellAccessibility(QAccessibleEvent& event);

using AccessibilityListener = std::function<void(QAccessibleEvent& event)>;
// Replaces the accessibility layer until the returned previous listener is put back; pass {}
// for the real one.
AccessibilityListener setAccessibilityListener(AccessibilityListener listener);

} // namespace plsr
