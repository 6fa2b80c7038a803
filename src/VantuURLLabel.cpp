#include "VantuURLLabel.h"

#include "platform/core/ProgramInfo.h"
#include "platform/core/TextRules.h"
#include "platform/gui/Application.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/ShellOpen.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace plsr {
namespace {

const QColor Blue(0x00, 0x00, 0xFF);
const QColor Purple(0x80, 0x00, 0x80);

} // namespace

// What a screen reader finds: a link named by its caption, its target as its value, and a press
// action that does what a click does.
class TVantuURLLabelAccessible : public QAccessibleWidget {
public:
    explicit TVantuURLLabelAccessible(TVantuURLLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return label()->text();
        case QAccessible::Value:
            return label()->URLTarget();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override {
        if (action == pressAction())
            handled([this] { label()->Click(); });
    }

    static QAccessibleInterface* factory(const QString& className, QObject* object) {
        if (className == QLatin1String("plsr::TVantuURLLabel"))
            return new TVantuURLLabelAccessible(static_cast<TVantuURLLabel*>(object));
        return nullptr;
    }

private:
    TVantuURLLabel* label() const { return static_cast<TVantuURLLabel*>(widget()); }
};

TVantuURLLabel::TVantuURLLabel(QWidget* owner) : QLabel(owner) {
    static const bool accessible = [] {
        QAccessible::installFactory(TVantuURLLabelAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessible);
    author_ = info::LinkLabelCredit;
    // An address is shown as it is, never read as markup.
    setTextFormat(Qt::PlainText);
    setText(info::MakerWebSite);
    setAutoFillBackground(false);
    // The hand is loaded again by every label, so the last one loaded is what number 5 shows.
    Screen::setCursor(
        Screen::HandCursorId,
        Screen::loadCursorResource(QStringLiteral("TANGAN")).value_or(QCursor(Qt::PointingHandCursor)));
    setCursor(Screen::cursor(Screen::HandCursorId));
    clickedColor_ = Purple;
    setFontColor(Blue);
    setUnderlined(true);
    urlTarget_ = info::MakerWebSite;
    staticUnderline_ = true;
    // A link is reached with Tab like a button, and Enter or Space opens it.
    setFocusPolicy(Qt::StrongFocus);

    popupMenu_ = new QMenu(this);
    QAction* copy = popupMenu_->addAction(QStringLiteral("Copy"));
    connect(copy, &QAction::triggered, this, [this] { handled([this] { CopyClick(); }); });
}

TVantuURLLabel::~TVantuURLLabel() {
    delete popupMenu_;
}

void TVantuURLLabel::setStaticUnderline(bool alwaysUnderlined) {
    if (alwaysUnderlined == staticUnderline_)
        return;
    staticUnderline_ = alwaysUnderlined;
    setUnderlined(alwaysUnderlined);
}

QColor TVantuURLLabel::fontColor() const {
    return palette().color(QPalette::Active, QPalette::WindowText);
}

void TVantuURLLabel::setFontColor(const QColor& colour) {
    // A disabled label keeps the style's grey.
    QPalette colours = palette();
    colours.setColor(QPalette::Active, QPalette::WindowText, colour);
    colours.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    setPalette(colours);
}

void TVantuURLLabel::setUnderlined(bool underlined) {
    QFont style = font();
    style.setUnderline(underlined);
    setFont(style);
}

void TVantuURLLabel::enterEvent(QEnterEvent* event) {
    handled([&] {
        QLabel::enterEvent(event);
        if (!staticUnderline_)
            setUnderlined(true);
    });
}

void TVantuURLLabel::leaveEvent(QEvent* event) {
    handled([&] {
        if (!staticUnderline_)
            setUnderlined(false);
        QLabel::leaveEvent(event);
    });
}

void TVantuURLLabel::pressLeft() {
    colourBeforePress_ = fontColor();
    leftHeld_ = true;
    setFontColor(clickedColor_);
}

void TVantuURLLabel::mousePressEvent(QMouseEvent* event) {
    handled([&] {
        if (event->button() == Qt::LeftButton) {
            pressLeft();
            clickArmed_ = true;
        }
        QLabel::mousePressEvent(event);
    });
}

void TVantuURLLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click colours the label but opens nothing: the first
    // press and release already did.
    handled([&] {
        if (event->button() == Qt::LeftButton)
            pressLeft();
        // Not QLabel::mouseDoubleClickEvent, which would come back through mousePressEvent.
        QLabel::mousePressEvent(event);
    });
}

void TVantuURLLabel::mouseReleaseEvent(QMouseEvent* event) {
    handled([&] {
        if (event->button() == Qt::LeftButton) {
            const bool click = clickArmed_ && rect().contains(event->position().toPoint());
            clickArmed_ = false;
            if (leftHeld_) {
                leftHeld_ = false;
                setFontColor(colourBeforePress_);
            }
            if (click)
                Click();
        }
        QLabel::mouseReleaseEvent(event);
    });
}

void TVantuURLLabel::keyPressEvent(QKeyEvent* event) {
    handled([&] {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                event->accept(); // not the dialog's default button as well
                Click();
                return;
            }
            break;
        default:
            break;
        }
        QLabel::keyPressEvent(event);
    });
}

void TVantuURLLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // Where the keyboard is, as the style marks it on a button.
    QPainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = contentsRect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

void TVantuURLLabel::contextMenuEvent(QContextMenuEvent* event) {
    handled([&] {
        popupMenu_->popup(event->globalPos());
        event->accept();
    });
}

void TVantuURLLabel::Click() {
    emit clicked();
    // Blank means no link; anything else goes to the shell exactly as it was given.
    if (!trimmed(urlTarget_).isEmpty())
        shellOpen(urlTarget_, this);
}

void TVantuURLLabel::CopyClick() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text());
}

} // namespace plsr
