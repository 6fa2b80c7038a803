/*
 * Paints a one-line text over a translucent progress fill and tells screen readers about changes.
 * Setters only store the new state and notify the pacer, which calls flush() when a repaint is
 * due. The told values remember what was last announced, so changes gathered into one flush give
 * at most one event for the text and one for the progress.
 */
#include "platform/gui/StatusBar.h"

#include "platform/gui/AccessibleWidgets.h"
#include "platform/gui/RepaintPacer.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>
#include <qdrawutil.h>

namespace plsr {
namespace {

// Light enough that the text over it reads as well as on the bare panel.
constexpr int FillAlpha = 72;

} // namespace

TStatusBar::TStatusBar(QWidget* parent)
    : QWidget(parent), pacer_(new RepaintPacer([this] { flush(); }, this)) {
    installAccessibleWidgets();
    // Ignoring the width hint keeps the bar from dictating its window's width; only the hinted
    // height counts.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStatusBar::setPanelText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    pacer_->changed();
}

void TStatusBar::setProgress(qint32 done, qint32 total) {
    if (total <= 0) {
        total = 0;
        done = 0;
    }
    // 150 of 100 becomes 100 of 100. A total of zero or less has made both values zero, which
    // fillRect shows as no fill.
    done = std::clamp(done, 0, total);
    if (done == done_ && total == total_)
        return;
    done_ = done;
    total_ = total;
    pacer_->changed();
}

void TStatusBar::flush() {
    update();
    // A text that changed and changed back between two flushes is not announced.
    if (text_ != toldText_) {
        toldText_ = text_;
        QAccessibleEvent event(this, QAccessible::NameChanged);
        tellAccessibility(event);
    }
    if (done_ != toldDone_ || total_ != toldTotal_) {
        toldDone_ = done_;
        toldTotal_ = total_;
        QAccessibleValueChangeEvent event(this, done_);
        tellAccessibility(event);
    }
}

QSize TStatusBar::sizeHint() const {
    return QSize(100, fontMetrics().height() + 6);
}

QRect TStatusBar::panelRect() const {
    // A little room above the panel, as status bars have, then the panel to the bar's edges.
    return rect().adjusted(0, 2, 0, 0);
}

QRect TStatusBar::insideRect() const {
    return panelRect().adjusted(1, 1, -1, -1);
}

QRect TStatusBar::textRect() const {
    return panelRect().adjusted(3, 1, -2, -1);
}

QRect TStatusBar::fillRect() const {
    if (total_ <= 0 || done_ <= 0)
        return {};
    const QRect inside = insideRect();
    // Multiplied in 64 bits, since 1000 pixels times 3000000 done exceeds 32 bits; divided by a
    // total of 6000000 it gives 500.
    const int width = static_cast<int>(qint64(inside.width()) * done_ / total_);
    return QRect(inside.topLeft(), QSize(width, inside.height()));
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    qDrawShadePanel(&painter, panelRect(), palette(), true, 1);
    if (const QRect fill = fillRect(); !fill.isEmpty()) {
        QColor colour = palette().color(QPalette::Highlight);
        colour.setAlpha(FillAlpha);
        painter.fillRect(fill, colour);
    }
    const QRect inside = textRect();
    // Cuts off a text too long for the panel before it reaches the border.
    painter.setClipRect(inside);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

} // namespace plsr
