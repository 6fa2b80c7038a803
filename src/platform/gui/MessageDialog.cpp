/*
 * Builds a modal box from its kind and text: the constructor makes the icon, the wrapped text and
 * the answer buttons, and run() centres the box, waits, and returns answer_. A clicked button
 * stores its answer and then closes the box. Closing it another way leaves the escape answer that
 * run() put there beforehand. Key presses are matched against the same button list that
 * addButton() fills.
 */
#include "platform/gui/MessageDialog.h"

#include "platform/gui/AccessibleWidgets.h"
#include "platform/gui/Help.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace plsr {
namespace {

// The text of a box, broken into lines no wider than a limit: at word boundaries where it can
// be, inside a word that is longer than the limit on its own (a long user name, say). A label
// underneath, so that screen readers find the text as the static text it is.
class WrappedText : public QLabel {
public:
    // The label keeps the original text, while layout_ holds the lines that are measured here and
    // drawn later. The size is fixed once, so a later change of text or font would not be laid out
    // again.
    WrappedText(const QString& text, const QFont& font, int widthLimit, QWidget* parent) : QLabel(parent) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setText(text);
        QString shown = text;
        shown.remove(u'\r');
        // QTextLayout takes a newline as an ordinary character; a line separator is what forces a
        // break inside one layout.
        shown.replace(u'\n', QChar::LineSeparator);
        layout_.setText(shown);
        layout_.setFont(font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        qreal width = 0;
        qreal height = 0;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            // The width has to be set first: it is what fills the line with text, and the height
            // and natural width read below depend on it.
            line.setLineWidth(widthLimit);
            line.setPosition(QPointF(0, height));
            height += line.height();
            width = std::max(width, line.naturalTextWidth());
        }
        layout_.endLayout();
        // Rounded up, since a text 120.2 pixels wide needs 121; cutting the fraction off would
        // clip the last column.
        size_ = QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
        setFixedSize(size_);
    }

    QSize sizeHint() const override { return size_; }

protected:
    // Takes the place of QLabel's own painting, which would break the lines by its own rules and
    // not match the measured size.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        layout_.draw(&painter, QPointF(0, 0));
    }

private:
    QTextLayout layout_;
    QSize size_;
};

QScreen* screenFor(const QWidget* widget) {
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

// With no default label, a compiler can warn when a new kind is left out; the return after the
// switch serves Confirmation.
QStyle::StandardPixmap iconFor(BoxKind kind) {
    switch (kind) {
    case BoxKind::Error:
        return QStyle::SP_MessageBoxCritical;
    case BoxKind::Information:
        return QStyle::SP_MessageBoxInformation;
    case BoxKind::Confirmation:
        break;
    }
    return QStyle::SP_MessageBoxQuestion;
}

} // namespace

QString boxTitle(BoxKind kind) {
    switch (kind) {
    case BoxKind::Error:
        return QStringLiteral("Error");
    case BoxKind::Information:
        return QStringLiteral("Information");
    case BoxKind::Confirmation:
        break;
    }
    return QStringLiteral("Confirm");
}

MessageDialog::MessageDialog(BoxKind kind, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      kind_(kind), text_(text), answer_(BoxAnswer::Ok), icon_(new QLabel(this)) {
    installAccessibleWidgets();
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowTitle(boxTitle(kind));
    setModal(true);
    // Set before the text is made, because font() is passed to WrappedText below and decides where
    // its lines break.
    setFont(QApplication::font("QMessageBoxLabel"));
    // Gives answer() a proper value even before run() is called.
    answer_ = escapeAnswer(kind_);

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setPixmap(style()->standardIcon(iconFor(kind), nullptr, this).pixmap(iconSize, iconSize));
    icon_->setAlignment(Qt::AlignTop);

    // Half of the full screen width, so a 1920 pixel screen limits lines to 960. Without a parent
    // the primary screen counts.
    const int halfScreen = screenFor(parent)->geometry().width() / 2;
    auto* message = new WrappedText(text, font(), halfScreen, this);
    message->setObjectName(QStringLiteral("text"));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(message, 0, Qt::AlignVCenter);
    // Takes up the spare width when the buttons need more than the text, so that icon and text
    // stay together at the left.
    row->addStretch();

    auto* buttonRow = buttonRow_ = new QHBoxLayout;
    // This stretch and the one after the buttons centre them between them. addHelpButton() relies
    // on the closing stretch being the last item.
    buttonRow->addStretch();
    if (kind == BoxKind::Confirmation) {
        QPushButton* yes = addButton(QStringLiteral("&Yes"), BoxAnswer::Yes);
        buttonRow->addWidget(yes);
        buttonRow->addWidget(addButton(QStringLiteral("&No"), BoxAnswer::No));
        yes->setDefault(true);
        yes->setFocus();
    } else {
        QPushButton* ok = addButton(QStringLiteral("OK"), BoxAnswer::Ok);
        buttonRow->addWidget(ok);
        ok->setDefault(true);
        ok->setFocus();
    }
    buttonRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    // The box follows its layout's size hint, so it grows by itself when a help button is added
    // and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(14);
    layout->addLayout(row);
    layout->addLayout(buttonRow);

    help::addHelpKey(this);
}

void MessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // What an alert says is read out as it opens.
    QAccessibleEvent alert(this, QAccessible::Alert);
    tellAccessibility(alert);
}

void MessageDialog::addHelpButton(const QUrl& page) {
    // The first page given stays; a second call or an empty address changes nothing.
    if (help_ || page.isEmpty())
        return;
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    help_->setObjectName(QStringLiteral("btnHelp"));
    help_->setMinimumWidth(75);
    // Keeps Help from becoming the default button when it gets the focus.
    help_->setAutoDefault(false);
    connect(help_, &QPushButton::clicked, this, [this, page] { help::showHelpPage(page, this); });
    // Goes in just before the closing stretch: a confirmation row holds stretch, Yes, No, stretch,
    // so the count is 4 and Help lands at index 3, right after No.
    buttonRow_->insertWidget(buttonRow_->count() - 1, help_);
    help::addHelpKey(this, page);
}

QPushButton* MessageDialog::addButton(const QString& caption, BoxAnswer answer) {
    auto* button = new QPushButton(caption, this);
    button->setMinimumWidth(75);
    button->setAutoDefault(true);
    // The answer is stored before accept() ends the event loop in run(). No goes through accept()
    // as well, so the dialog's result code does not tell the answers apart; answer_ does.
    connect(button, &QPushButton::clicked, this, [this, answer] {
        answer_ = answer;
        accept();
    });
    buttons_.append({button, answer});
    return button;
}

QPushButton* MessageDialog::button(BoxAnswer answer) const {
    for (const auto& [button, given] : buttons_)
        if (given == answer)
            return button;
    return nullptr;
}

BoxAnswer escapeAnswer(BoxKind kind) {
    return kind == BoxKind::Confirmation ? BoxAnswer::No : BoxAnswer::Ok;
}

// The size must be settled first, as the middle is worked out from rect(). On a free area of 1920
// by 1080 at the origin, a 400 by 200 box moves to 959 - 199 = 760 and 539 - 99 = 440.
void MessageDialog::centreOnScreen() {
    adjustSize();
    const QRect screen = screenFor(parentWidget())->availableGeometry();
    move(screen.center() - rect().center());
}

BoxAnswer MessageDialog::run() {
    // Reset on each run, so that a box shown a second time and closed with Esc does not return the
    // button pressed the first time.
    answer_ = escapeAnswer(kind_);
    centreOnScreen();
    exec();
    return answer_;
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    // As in the desktop's own boxes, a button's access key works without Alt too.
    if (event->modifiers() == Qt::NoModifier && !event->text().isEmpty()) {
        const QChar key = event->text().at(0).toLower();
        for (const auto& [button, answer] : buttons_) {
            const QString caption = button->text();
            // "&Yes" has its mark at 0, so its key is "y"; "OK" has none, gives -1 and is skipped.
            const qsizetype amp = caption.indexOf(u'&');
            if (amp >= 0 && amp + 1 < caption.size() && caption.at(amp + 1).toLower() == key) {
                // Takes the same path as a mouse click, and the return keeps the key from being
                // handled again below.
                button->click();
                return;
            }
        }
    }
    // Enter and Esc are left to QDialog: Enter presses the default button, and Esc rejects the
    // dialog without touching answer_.
    QDialog::keyPressEvent(event);
}

} // namespace plsr
