#pragma once
// The three message boxes every part of the program shows (see MessageDialog.h for their look).
// Each waits for the answer in a nested event loop before it returns.
//
// Tests answer the boxes instead of a user: while a ScriptedBoxes lives, no box appears; each
// is recorded and answered from the script, in order, or by its default button when the script
// has run out.

#include "platform/gui/MessageDialog.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace plsr {

// help: the page a "&Help" button of the box opens, for a box that says "see Help"; none when empty.
void showErrorBox(const QString& text, QWidget* parent = nullptr, const QUrl& help = QUrl());
void showInformationBox(const QString& text, QWidget* parent = nullptr);
// true for "&Yes"; "&No", Esc and the title bar's close button all answer false.
bool askConfirmationBox(const QString& text, QWidget* parent = nullptr);

struct ShownBox {
    BoxKind kind;
    QString text;
    bool operator==(const ShownBox&) const = default;
};

class ScriptedBoxes {
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    // The answer to the next box that has no answer yet.
    void setNextAnswer(BoxAnswer answer) { answers_.enqueue(answer); }

    // Every box asked for, in order.
    QList<ShownBox> shown;
    // Runs while a box would be open, where a real box's nested event loop would deliver
    // other events (a test may process events here, or close the window).
    std::function<void(const ShownBox& box)> whileOpen;

    // Records box and gives its answer; used by the box functions.
    BoxAnswer answer(const ShownBox& box);

private:
    QQueue<BoxAnswer> answers_;
    ScriptedBoxes* previous_;
};

} // namespace plsr
