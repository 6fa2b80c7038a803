#pragma once
// A status bar with one panel that fills it and no size grip. The panel shows its text as it is
// (never as markup, "&" included) on one line; a text longer than the panel is cut off at its
// right edge, so that a long server reply never changes the size of the window.
//
// Behind the text the panel can show how far a long task has come: a quiet fill from the left
// in the desktop's highlight colour, in proportion to the work done.
//
// Texts may change far faster than a screen can show them; the panel repaints at the screen's
// pace (RepaintPacer) and always ends up showing the latest text and progress. Screen readers
// see a status bar named by its text, with the progress as its value (AccessibleWidgets.h).

#include <QWidget>

namespace plsr {

class RepaintPacer;

class TStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    QString panelText() const { return text_; }
    void setPanelText(const QString& text);

    // done of total units of work; a total of 0 (or less) removes the fill. done is held
    // within 0 and total.
    void setProgress(qint32 done, qint32 total);
    qint32 progressDone() const { return done_; }
    qint32 progressTotal() const { return total_; }

    // Where the panel's text goes, inside its sunken border.
    QRect textRect() const;
    // The part of the panel's inside that the progress fill covers; empty without progress.
    QRect fillRect() const;

    RepaintPacer& pacer() const { return *pacer_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect panelRect() const;
    QRect insideRect() const;
    // Brings the screen and the accessibility layer up to date; called by the pacer.
    void flush();

    QString text_;
    qint32 done_ = 0;
    qint32 total_ = 0;
    RepaintPacer* pacer_;
    // What the accessibility layer was last told.
    QString toldText_;
    qint32 toldDone_ = 0;
    qint32 toldTotal_ = 0;
};

} // namespace plsr
