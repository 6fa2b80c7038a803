/*
 * Supplies Qt with accessibility objects for two of the program's widgets and routes accessibility
 * events. Once the factory is installed, Qt calls it with a class name and an object; what it
 * returns reads text and numbers from the live widget at each query and keeps no copy. Events pass
 * through one process-wide listener slot, and go on to Qt when that slot is empty.
 */
#include "platform/gui/AccessibleWidgets.h"

#include "platform/gui/MessageDialog.h"
#include "platform/gui/StatusBar.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace plsr {
namespace {

class StatusBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StatusBarAccessible(TStatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return bar()->panelText();
        return QAccessibleWidget::text(kind);
    }

    // Qt receives the interface as a bare void pointer, so the cast to the exact base must come
    // first: with two base classes, the value part need not start at the same address as the whole
    // object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The progress is the program's to set, not the reader's.
    QVariant currentValue() const override { return bar()->progressDone(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->progressTotal(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The cast holds because the factory creates this object only under the status bar's class
    // name.
    TStatusBar* bar() const { return static_cast<TStatusBar*>(widget()); }
};

class MessageDialogAccessible : public QAccessibleWidget {
public:
    explicit MessageDialogAccessible(MessageDialog* box)
        : QAccessibleWidget(box, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description)
            return static_cast<MessageDialog*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// The names include the namespace, as the meta-object reports them. A null answer lets Qt go on to
// its other factories.
QAccessibleInterface* ourInterfaces(const QString& className, QObject* object) {
    if (className == QLatin1String("plsr::TStatusBar"))
        return new StatusBarAccessible(static_cast<TStatusBar*>(object));
    if (className == QLatin1String("plsr::MessageDialog"))
        return new MessageDialogAccessible(static_cast<MessageDialog*>(object));
    return nullptr;
}

AccessibilityListener& currentListener() {
    static AccessibilityListener listener;
    return listener;
}

} // namespace

void tellAccessibility(QAccessibleEvent& event) {
    // A listener gets the event instead of Qt, not in addition to it.
    if (currentListener())
        currentListener()(event);
    else
        QAccessible::updateAccessibility(&event);
}

AccessibilityListener setAccessibilityListener(AccessibilityListener listener) {
    AccessibilityListener previous = std::move(currentListener());
    // Moving from a std::function leaves it in an unspecified state, so the slot is assigned again
    // at once, even when the new listener is empty.
    currentListener() = std::move(listener);
    return previous;
}

void installAccessibleWidgets() {
    // The initialiser of a local static runs once, so later calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(ourInterfaces);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace plsr
