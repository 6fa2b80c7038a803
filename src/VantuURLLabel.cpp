#include "VantuURLLabel.h"

#include "ProgramInfo.h"
#include "platform/core/TextRules.h"
#include "platform/gui/Application.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/ShellOpen.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

namespace plsr {
namespace {

const QColor Blue(0x00, 0x00, 0xFF);
const QColor Purple(0x80, 0x00, 0x80);

} // namespace

TVantuURLLabel::TVantuURLLabel(QWidget* owner) : QLabel(owner) {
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
        shellOpen(urlTarget_);
}

void TVantuURLLabel::CopyClick() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text());
}

} // namespace plsr
