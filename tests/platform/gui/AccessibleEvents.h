#pragma once
// Records what the program's widgets tell the accessibility layer (the events a screen reader
// would get), for as long as it lives, with the name each object had at that moment.

#include "platform/gui/AccessibleWidgets.h"

#include <QAccessible>
#include <QList>

namespace plsr::test {

class AccessibleEvents {
public:
    struct Seen {
        QObject* object;
        QAccessible::Event type;
        QString name;
    };

    AccessibleEvents()
        : previous_(setAccessibilityListener([this](QAccessibleEvent& event) {
              QAccessibleInterface* object = event.accessibleInterface();
              seen.append(
                  {event.object(), event.type(), object ? object->text(QAccessible::Name) : QString()});
          })) {}
    ~AccessibleEvents() { setAccessibilityListener(std::move(previous_)); }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // The events of one kind for object, in order.
    QList<Seen> of(const QObject* object, QAccessible::Event type) const {
        QList<Seen> found;
        for (const Seen& event : seen)
            if (event.object == object && event.type == type)
                found << event;
        return found;
    }

    QList<Seen> seen;

private:
    AccessibilityListener previous_;
};

} // namespace plsr::test
