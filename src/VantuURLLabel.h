#pragma once
// A text label that looks and acts as a link: blue and underlined with a hand cursor, purple
// while the left button is held on it, its target handed to the desktop shell on a click, and a
// pop-up menu whose "Copy" puts the caption on the clipboard. Tab reaches it, and Enter or Space
// clicks it. Screen readers find it as a link named by its caption, whose press action clicks it.

#include <QColor>
#include <QLabel>
#include <QString>

class QMenu;

namespace plsr {

class TVantuURLLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString URLTarget READ URLTarget WRITE setURLTarget)
    Q_PROPERTY(QColor ClickedColor READ ClickedColor WRITE setClickedColor)
    Q_PROPERTY(QString Author READ Author WRITE setAuthor)
    Q_PROPERTY(bool StaticUnderline READ StaticUnderline WRITE setStaticUnderline)

public:
    explicit TVantuURLLabel(QWidget* owner = nullptr);
    ~TVantuURLLabel() override;

    // What the shell opens on a click; blank means nothing is opened.
    QString URLTarget() const { return urlTarget_; }
    void setURLTarget(const QString& target) { urlTarget_ = target; }

    // The text colour while the left button is held down.
    QColor ClickedColor() const { return clickedColor_; }
    void setClickedColor(const QColor& colour) { clickedColor_ = colour; }

    // Always the control's credit line: a write is kept aside and never read.
    QString Author() const { return author_; }
    void setAuthor(const QString& author) { authorWritten_ = author; }

    // True: always underlined; false: underlined only while the mouse is over the label.
    bool StaticUnderline() const { return staticUnderline_; }
    void setStaticUnderline(bool alwaysUnderlined);

    // The colour the caption is drawn in.
    QColor fontColor() const;
    void setFontColor(const QColor& colour);

    QMenu* popupMenu() const { return popupMenu_; }

signals:
    // The label's own click handler; it runs before the target is opened.
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // A left press and release on the label.
    virtual void Click();

private:
    friend class TVantuURLLabelAccessible;

    void pressLeft();
    void setUnderlined(bool underlined);
    void CopyClick();

    QString urlTarget_;
    QColor clickedColor_;
    QString author_;
    QString authorWritten_; // receives writes to Author; read by nothing
    bool staticUnderline_ = false;
    QColor colourBeforePress_;
    bool leftHeld_ = false;
    bool clickArmed_ = false;
    QMenu* popupMenu_ = nullptr;
};

} // namespace plsr
