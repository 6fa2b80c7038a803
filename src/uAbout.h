#pragma once
// The About box: the program's name, purpose, version, author, copyright and status, with links
// to the author's mail address and the maker's web site.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace plsr {

class TVantuURLLabel;

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner = nullptr);

    QFrame* Bevel1;
    QLabel* imgIcon;
    QLabel* Label1; // the program's name
    QLabel* Label2; // what it is for
    QLabel* Label7; // version
    QLabel* Label3; // author
    QLabel* Label4; // copyright
    QLabel* Label8; // status
    QLabel* Label5;
    TVantuURLLabel* VantuURLLabel1; // the author's mail address
    QLabel* Label6;
    TVantuURLLabel* VantuURLLabel2; // the maker's web site
    QPushButton* btnOK;

    void btnOKClick();
};

// The "About" menu item: the box, owned by owner, shown modally and destroyed once closed.
void showAboutBox(QWidget* owner);

} // namespace plsr
