#include "uAbout.h"

#include "VantuURLLabel.h"
#include "platform/core/ProgramInfo.h"
#include "platform/gui/Application.h"
#include "platform/gui/Help.h"

#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace plsr {
namespace {

constexpr QSize ClientSize(325, 206);

// The box was laid out for an 8-point sans-serif face 11 pixels high. A pixel size keeps the
// texts in proportion to the pixel places below whatever the screen's resolution.
QFont boxFont() {
    QFont font = QGuiApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont titleFont() {
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(21);
    font.setItalic(true);
    return font;
}

// The program's own icon, as the main window shows it; empty where the program has none.
QPixmap iconPicture() {
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = programIcon();
    return icon.isNull() ? QPixmap() : icon.pixmap(QSize(32, 32));
}

// Labels size themselves to their text, so only the top left corner is placed.
QLabel* placeLabel(QLabel* label, const QString& text, QPoint topLeft) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->adjustSize();
    label->move(topLeft);
    return label;
}

// A link sits at its place beside its caption; where the desktop's font makes the caption
// longer than the box was drawn for, the link moves right so that the two never overlap.
TVantuURLLabel* placeLink(QWidget* box, const QLabel* caption, const QString& text, const QString& target,
                          QPoint topLeft) {
    constexpr int Gap = 3;
    auto* link = new TVantuURLLabel(box);
    link->setURLTarget(target);
    link->setStaticUnderline(true);
    QFont font = boxFont();
    font.setUnderline(true);
    link->setFont(font);
    topLeft.setX(std::max(topLeft.x(), caption->x() + caption->width() + Gap));
    placeLabel(link, text, topLeft);
    return link;
}

} // namespace

TAboutForm::TAboutForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("About Pelsaran"));
    setFont(boxFont());
    setFixedSize(ClientSize);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(46, 70, 271, 99);

    imgIcon = new QLabel(this);
    imgIcon->setGeometry(8, 12, 32, 32);
    const QPixmap icon = iconPicture();
    if (!icon.isNull()) {
        imgIcon->setPixmap(icon);
        imgIcon->resize(icon.deviceIndependentSize().toSize());
    }

    Label1 = new QLabel(this);
    Label1->setFont(titleFont());
    placeLabel(Label1, info::ProductName, {52, 8});
    Label2 = placeLabel(new QLabel(this), QStringLiteral("The easy way to clean up your mailbox"), {52, 34});
    Label7 = placeLabel(new QLabel(this), QStringLiteral("Version: ") + info::Version, {52, 50});
    Label3 = placeLabel(new QLabel(this), QStringLiteral("Author: ") + info::AuthorName, {52, 74});
    Label4 = placeLabel(new QLabel(this), info::CopyrightLine, {52, 90});
    Label8 = placeLabel(new QLabel(this), QStringLiteral("Status: Freeware"), {52, 106});
    Label5 = placeLabel(new QLabel(this), QStringLiteral("E-Mail:"), {52, 130});
    VantuURLLabel1 = placeLink(this, Label5, info::AuthorMail, info::authorMailTarget(), {90, 130});
    Label6 = placeLabel(new QLabel(this), QStringLiteral("Web site:"), {52, 146});
    VantuURLLabel2 = placeLink(this, Label6, info::MakerWebSite, info::MakerWebSite, {98, 146});

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setGeometry(242, 175, 75, 25);
    btnOK->setDefault(true);
    btnOK->setFocus();
    connect(btnOK, &QPushButton::clicked, this, &TAboutForm::btnOKClick);
    help::addHelpKey(this);

    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->geometry()).topLeft());
}

void TAboutForm::btnOKClick() {
    handled([this] { close(); });
}

void showAboutBox(QWidget* owner) {
    // The owner may go while the box is open and take the box with it.
    const QPointer<TAboutForm> box = new TAboutForm(owner);
    box->exec();
    delete box.data();
}

} // namespace plsr
