#pragma once
// A status bar with one panel that fills it and no size grip. The panel shows its text as it is
// (never as markup, "&" included) on one line; a text longer than the panel is cut off at its
// right edge, so that a long server reply never changes the size of the window.

#include <QWidget>

namespace plsr {

class TStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    QString panelText() const { return text_; }
    void setPanelText(const QString& text);

    // Where the panel's text goes, inside its sunken border.
    QRect textRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect panelRect() const;

    QString text_;
};

} // namespace plsr
