#include "platform/gui/MessageBoxes.h"

#include <QApplication>
#include <QPointer>

namespace plsr {
namespace {

ScriptedBoxes* script = nullptr;

BoxAnswer defaultAnswer(BoxKind kind) {
    return kind == BoxKind::Confirmation ? BoxAnswer::Yes : BoxAnswer::Ok;
}

BoxAnswer showBox(BoxKind kind, const QString& text, QWidget* parent, const QUrl& help = QUrl()) {
    if (script)
        return script->answer(ShownBox{kind, text});
    // Owned by the window that was active, so that the box stays above it; centred on the
    // screen all the same. Guarded, because an owner destroyed during the box takes it along.
    QPointer<MessageDialog> box =
        new MessageDialog(kind, text, parent ? parent : QApplication::activeWindow());
    box->addHelpButton(help);
    box->centreOnScreen();
    box->exec();
    if (!box)
        return escapeAnswer(kind);
    const BoxAnswer given = box->answer();
    delete box.data();
    return given;
}

} // namespace

ScriptedBoxes::ScriptedBoxes() : previous_(script) {
    script = this;
}

ScriptedBoxes::~ScriptedBoxes() {
    script = previous_;
}

BoxAnswer ScriptedBoxes::answer(const ShownBox& box) {
    shown.append(box);
    if (whileOpen)
        whileOpen(box);
    return answers_.isEmpty() ? defaultAnswer(box.kind) : answers_.dequeue();
}

void showErrorBox(const QString& text, QWidget* parent, const QUrl& help) {
    showBox(BoxKind::Error, text, parent, help);
}

void showInformationBox(const QString& text, QWidget* parent) {
    showBox(BoxKind::Information, text, parent);
}

bool askConfirmationBox(const QString& text, QWidget* parent) {
    return showBox(BoxKind::Confirmation, text, parent) == BoxAnswer::Yes;
}

} // namespace plsr
