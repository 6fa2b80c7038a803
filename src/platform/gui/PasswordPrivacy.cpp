/*
 * Sits in Qt's chain of accessibility handlers and swaps text-carrying events of password fields
 * for masked copies. filtered() receives each event and decides, and forward() passes the result
 * to the handler that was there before, or to Qt's own delivery when there was none.
 */
#include "platform/gui/PasswordPrivacy.h"

#include <QAccessible>
#include <QLineEdit>

namespace plsr {
namespace {

// The handler found at installation; null stands for Qt's own delivery.
QAccessible::UpdateHandler next = nullptr;

void filtered(QAccessibleEvent* event);

void forward(QAccessibleEvent* event) {
    if (next)
        return next(event);
    // With no handler installed, Qt hands the event to the platform's layer: ours stands aside
    // while it does.
    QAccessible::installUpdateHandler(nullptr);
    // With filtered() still installed, this call would come straight back to it and never end.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filtered);
}

// A null object or another kind of widget gives false; echo modes other than Normal count, NoEcho
// included.
bool isPasswordField(QObject* object) {
    const auto* edit = qobject_cast<QLineEdit*>(object);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

// The length stays the same, "abc" becoming "***", so positions and counts in the events still fit
// the field.
QString masked(const QString& text) {
    return QString(text.size(), u'*');
}

void filtered(QAccessibleEvent* event) {
    QObject* const object = event->object();
    if (!isPasswordField(object))
        return forward(event);
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        // The copy can live on the stack because forward() has finished with it before the return.
        QAccessibleTextInsertEvent safe(object, e->changePosition(), masked(e->textInserted()));
        return forward(&safe);
    }
    case QAccessible::TextRemoved: {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent safe(object, e->changePosition(), masked(e->textRemoved()));
        return forward(&safe);
    }
    case QAccessible::TextUpdated: {
        const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent safe(object, e->changePosition(), masked(e->textRemoved()),
                                        masked(e->textInserted()));
        return forward(&safe);
    }
    case QAccessible::ValueChanged: {
        const auto* e = static_cast<QAccessibleValueChangeEvent*>(event);
        QAccessibleValueChangeEvent safe(object, masked(e->value().toString()));
        return forward(&safe);
    }
    default:
        // Other types, such as focus changes, go on unchanged.
        return forward(event);
    }
}

} // namespace

void keepPasswordsFromAccessibility() {
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(filtered);
    // A second call gets filtered() itself back; keeping that as next would make forward() and
    // filtered() call each other without end.
    if (previous != filtered)
        next = previous;
}

} // namespace plsr
