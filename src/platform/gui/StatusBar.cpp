#include "platform/gui/StatusBar.h"

#include <QPainter>
#include <qdrawutil.h>

namespace plsr {

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStatusBar::setPanelText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    update();
}

QSize TStatusBar::sizeHint() const {
    return QSize(100, fontMetrics().height() + 6);
}

QRect TStatusBar::panelRect() const {
    // A little room above the panel, as status bars have, then the panel to the bar's edges.
    return rect().adjusted(0, 2, 0, 0);
}

QRect TStatusBar::textRect() const {
    return panelRect().adjusted(3, 1, -2, -1);
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect panel = panelRect();
    qDrawShadePanel(&painter, panel, palette(), true, 1);
    const QRect inside = textRect();
    painter.setClipRect(inside);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

} // namespace plsr
