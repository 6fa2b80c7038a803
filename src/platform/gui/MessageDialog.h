#pragma once
// One message box: a modal dialog centred on the screen, in the desktop's message font, with
// an icon, the text wrapped at half the screen's width, and its buttons:
//   Error        "Error"        error icon        "OK"
//   Information  "Information"  information icon "OK"
//   Confirmation "Confirm"      question icon     "&Yes" (default), "&No"
// Enter presses the default (or focused) button; Esc, and the title bar's close button, answer
// OK in the first two kinds and No in the confirmation box. F1 opens the help at its contents.

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QUrl;
class QPushButton;

namespace plsr {

enum class BoxKind { Error, Information, Confirmation };
enum class BoxAnswer { Ok, Yes, No };

class MessageDialog : public QDialog {
    Q_OBJECT

public:
    MessageDialog(BoxKind kind, const QString& text, QWidget* parent = nullptr);

    BoxKind kind() const { return kind_; }
    QString text() const { return text_; }
    // A "&Help" button (and F1) that opens `page` of the help, for a box that says "see Help";
    // the box stays open.
    void addHelpButton(const QUrl& page);
    QPushButton* helpButton() const { return help_; }
    // The button that gives answer, or nullptr when this kind of box has none.
    QPushButton* button(BoxAnswer answer) const;
    QLabel* iconLabel() const { return icon_; }
    // The answer so far: the escape answer until a button is pressed.
    BoxAnswer answer() const { return answer_; }

    // Shows the box centred on the screen and waits for the answer. The box must outlive it.
    BoxAnswer run();

    // Where the box goes: centred on the screen that holds its parent (or the primary one).
    void centreOnScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* addButton(const QString& caption, BoxAnswer answer);

    BoxKind kind_;
    QString text_;
    BoxAnswer answer_;
    QLabel* icon_;
    QHBoxLayout* buttonRow_ = nullptr;
    QPushButton* help_ = nullptr;
    QList<std::pair<QPushButton*, BoxAnswer>> buttons_;
};

// The title of a kind of box.
QString boxTitle(BoxKind kind);
// What Esc and the title bar's close button answer in a kind of box.
BoxAnswer escapeAnswer(BoxKind kind);

} // namespace plsr
