/*
 * Edits the values of a settings file in a scrolling dialog. The constructor builds the widgets
 * and then fills them from the values read, which stay in read_ as the baseline. values() gathers
 * the widgets' state into a new set, and OK compares it with the baseline, checks the paths that
 * changed and passes both sets to the writer, so edits to these values reach the file through OK.
 * A refused path or a failed write leaves the dialog open with what was typed. The size and place
 * are fitted to the screen at the first show.
 */
#include "uSettings.h"

#include "clean/BoxTexts.h"
#include "clean/DeletionLog.h"
#include "platform/core/IniFileError.h"
#include "platform/gui/Application.h"
#include "platform/gui/Help.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/net/CaFile.h"
#include "settings/CleanSettings.h"
#include "uAccounts.h"
#include "uProtocolChoice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <limits>

namespace plsr {

namespace {

const QUrl HelpPage(QStringLiteral("qrc:/help/settings.html#window"));

// A line edit with a chooser button beside it, laid out as one row of a form.
QWidget* withButton(QLineEdit* edit, QPushButton* button) {
    // The row starts without a parent and gets one from the form it is added to. Adding the field
    // to the row's layout makes the row its parent, and createComponents() relies on that: it
    // finds the form's label through the field's parentWidget().
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    layout->addWidget(button);
    return row;
}

// Returns the widget with its own type, so that creating, naming and storing it fit in one
// expression.
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A wrapped label as tall as the tallest of the texts it may show, so that changing its text
// never moves what stands below it.
class SteadyLabel : public QLabel {
public:
    // The probe is a second label that is not shown and serves to measure texts. It must wrap as
    // this label does, or it would give the height of an unwrapped line.
    explicit SteadyLabel(QStringList texts) : texts_(std::move(texts)) {
        setWordWrap(true);
        probe_.setWordWrap(true);
    }
    // Layouts ask either, depending on where the label stands: both answer for every text.
    bool hasHeightForWidth() const override { return true; }
    // Starts from the text now shown, so one that is not in the list counts too. If the texts need
    // 30, 45 and 15 pixels at some width, the answer is 45 whichever of them is shown.
    int heightForWidth(int width) const override {
        int tallest = QLabel::heightForWidth(width);
        eachText([&](const QLabel& probe) { tallest = std::max(tallest, probe.heightForWidth(width)); });
        return tallest;
    }
    // expandedTo() takes the larger width and the larger height separately: hints of 200x40 and
    // 150x60 give 200x60.
    QSize sizeHint() const override {
        QSize largest = QLabel::sizeHint();
        eachText([&](const QLabel& probe) { largest = largest.expandedTo(probe.sizeHint()); });
        return largest;
    }

private:
    template <typename F> void eachText(F&& f) const {
        // The probe has no parent to inherit a font from, and this label's font can change after
        // construction, so it is copied before each measuring.
        probe_.setFont(font());
        for (const QString& text : texts_) {
            probe_.setText(text);
            f(std::as_const(probe_));
        }
    }

    QStringList texts_;
    // Mutable because the const size queries must put each text into it.
    mutable QLabel probe_;
};

} // namespace

// Gives the text that stands under the security choice. createComponents() also asks for the text
// of each row in the list, to reserve the label's height.
QString securityExplanation(SecurityMode mode) {
    switch (mode) {
    case SecurityMode::None:
        return QStringLiteral("Warning: with none, the password always travels unencrypted, to every server, "
                              "near or far, even one that offers TLS.");
    case SecurityMode::Auto:
        return QStringLiteral(
            "With auto, a server that offers no TLS gets the password unencrypted only on a "
            "loopback address (this computer, an SSH tunnel); beyond loopback the clean is "
            "refused.");
    case SecurityMode::Tls:
        return QStringLiteral("With tls, the connection is encrypted from its first byte, on whatever port; "
                              "a server that does not answer in TLS there is refused.");
    case SecurityMode::StartTls:
        return QStringLiteral("With starttls, the connection turns to TLS (STLS) after the greeting, before "
                              "the password; a server that does not offer it is refused.");
    }
    // Reached by a number cast to SecurityMode that matches no case above.
    return QString();
}

TSettingsForm::TSettingsForm(const QString& iniPath, const settings::SettingsValues& read, QWidget* owner)
    : QDialog(owner), iniPath_(iniPath), read_(read) {
    // The file dialog is called through this member, so another function can take its place. It
    // gets the current path and returns the chosen one; an empty string means that the user
    // cancelled.
    chooseCaFile = [this](const QString& current) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("CA File"), current,
                                            QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
    };
    // Choosing a log just puts its name in the field and writes nothing to the file, so a question
    // about overwriting an existing one would mislead.
    chooseDeletionLog = [this](const QString& current) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Deletion Log"), current, QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    createComponents();
    showValues(read_);
    help::addHelpKey(this, HelpPage);
}

void TSettingsForm::createComponents() {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Settings"));

    cbProtocol = protocolChoice(ProtocolChoice::Auto);
    cbSecurity = named(new QComboBox, "cbSecurity");
    // Each row carries its mode as an int in the item data. showValues() and values() go by that
    // data, so the order of the rows is free and need not follow the enum.
    for (const SecurityMode mode :
         {SecurityMode::Auto, SecurityMode::Tls, SecurityMode::StartTls, SecurityMode::None})
        cbSecurity->addItem(securityWord(mode), QVariant::fromValue(static_cast<int>(mode)));
    // Connected after the rows are added: the first item added to an empty combo box becomes
    // current and emits this signal, which would run cbSecurityChange() before lblPlainText is
    // created.
    connect(cbSecurity, &QComboBox::currentIndexChanged, this, [this] { cbSecurityChange(); });
    QStringList explanations;
    // The texts come from the rows themselves, so a mode added to the list above is counted in the
    // label's height as well.
    for (int row = 0; row < cbSecurity->count(); ++row)
        explanations << securityExplanation(static_cast<SecurityMode>(cbSecurity->itemData(row).toInt()));
    lblPlainText = named(new SteadyLabel(explanations), "lblPlainText");
    eCAFile = named(new QLineEdit, "eCAFile");
    eCAFile->setPlaceholderText(QStringLiteral("none: the system's authorities only"));
    // Its label stands beside the row that holds the button too, where a screen reader does not look.
    eCAFile->setAccessibleName(QStringLiteral("CA file"));
    btnCAFile = named(new QPushButton(QStringLiteral("&Browse...")), "btnCAFile");
    btnCAFile->setAccessibleName(QStringLiteral("Choose the CA file"));
    connect(btnCAFile, &QPushButton::clicked, this, [this] { btnCAFileClick(); });

    auto* connection = named(new QGroupBox(QStringLiteral("Connection")), "gbConnection");
    auto* connectionForm = new QFormLayout(connection);
    connectionForm->addRow(QStringLiteral("Pr&otocol:"), cbProtocol);
    connectionForm->addRow(QStringLiteral("S&ecurity:"), cbSecurity);
    connectionForm->addRow(QString(), lblPlainText);
    connectionForm->addRow(QStringLiteral("&CA file:"), withButton(eCAFile, btnCAFile));
    // The label names the field, not the row that also holds the button.
    if (auto* label = qobject_cast<QLabel*>(connectionForm->labelForField(eCAFile->parentWidget())))
        label->setBuddy(eCAFile);

    cbPipelining =
        named(new QCheckBox(QStringLiteral("&Pipelining: many deletions at once when the server offers it")),
              "cbPipelining");
    cbRounds =
        named(new QCheckBox(QStringLiteral("&Rounds: check after QUIT and delete what is left")), "cbRounds");
    cbDownload =
        named(new QCheckBox(QStringLiteral("&Download each message before deleting it")), "cbDownload");
    seBatchSize = named(new QSpinBox, "seBatchSize");
    // A spin box clamps what setValue() gives it, so a smaller maximum would silently change a
    // larger batch size read from the file.
    seBatchSize->setRange(0, std::numeric_limits<qint32>::max());
    // Shown in place of the minimum: 0 reads as "no limit" while value() still gives 0, and 50
    // reads as "50".
    seBatchSize->setSpecialValueText(QStringLiteral("no limit"));
    eDeletionLog = named(new QLineEdit, "eDeletionLog");
    eDeletionLog->setPlaceholderText(QStringLiteral("none"));
    eDeletionLog->setAccessibleName(QStringLiteral("Deletion log"));
    btnDeletionLog = named(new QPushButton(QStringLiteral("Bro&wse...")), "btnDeletionLog");
    btnDeletionLog->setAccessibleName(QStringLiteral("Choose the deletion log"));
    connect(btnDeletionLog, &QPushButton::clicked, this, [this] { btnDeletionLogClick(); });

    auto* cleaning = named(new QGroupBox(QStringLiteral("Cleaning")), "gbCleaning");
    auto* cleaningForm = new QFormLayout(cleaning);
    cleaningForm->addRow(cbPipelining);
    cleaningForm->addRow(cbRounds);
    cleaningForm->addRow(cbDownload);
    cleaningForm->addRow(QStringLiteral("Batch si&ze:"), seBatchSize);
    cleaningForm->addRow(QStringLiteral("Deletion &log:"), withButton(eDeletionLog, btnDeletionLog));
    if (auto* label = qobject_cast<QLabel*>(cleaningForm->labelForField(eDeletionLog->parentWidget())))
        label->setBuddy(eDeletionLog);

    eGoogleClientId = named(new QLineEdit, "eGoogleClientId");
    // Google's desktop clients come with a "secret" that is no secret, and is needed all the same.
    eGoogleClientSecret = named(new QLineEdit, "eGoogleClientSecret");
    // The characters are readable while they are typed and masked otherwise; text() gives the real
    // ones either way.
    eGoogleClientSecret->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    eMicrosoftClientId = named(new QLineEdit, "eMicrosoftClientId");
    auto* oauth = named(new QGroupBox(QStringLiteral("OAuth2 client ids")), "gbOAuth2");
    auto* oauthForm = new QFormLayout(oauth);
    oauthForm->addRow(QStringLiteral("&Google:"), eGoogleClientId);
    oauthForm->addRow(QStringLiteral("Google &secret:"), eGoogleClientSecret);
    oauthForm->addRow(QStringLiteral("&Microsoft:"), eMicrosoftClientId);

    lbAccounts = named(new QListWidget, "lbAccounts");
    lbAccounts->setAccessibleName(QStringLiteral("Recent accounts"));
    btnForget = named(new QPushButton(QStringLiteral("&Forget")), "btnForget");
    btnForget->setAccessibleName(QStringLiteral("Forget the account"));
    connect(btnForget, &QPushButton::clicked, this, [this] { btnForgetClick(); });
    // The row is -1 when no account is current, as after the last one is removed, and the button
    // is then disabled.
    connect(lbAccounts, &QListWidget::currentRowChanged, this,
            [this](int row) { btnForget->setEnabled(row >= 0); });
    auto* accounts = named(new QGroupBox(QStringLiteral("Recent &accounts")), "gbAccounts");
    auto* accountsLayout = new QHBoxLayout(accounts);
    accountsLayout->addWidget(lbAccounts);
    auto* forgetColumn = new QVBoxLayout;
    forgetColumn->addWidget(btnForget);
    forgetColumn->addStretch();
    accountsLayout->addLayout(forgetColumn);
    // The group's access key goes to the list inside it.
    accounts->setFocusProxy(lbAccounts);

    buttons =
        named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help),
              "buttons");
    // OK goes through btnOKClick(), not straight to accept(), so that it can refuse and keep the
    // dialog open. Cancel needs no checks and rejects at once.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { btnOKClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { handled([this] { help::showHelpPage(HelpPage, this); }); });

    // The groups scroll, the file's name and the buttons stay: a small or scaled screen still
    // shows OK and Cancel, and every field can be reached.
    auto* content = named(new QWidget, "settingsContent");
    groups = new QVBoxLayout(content);
    groups->setContentsMargins(0, 0, 0, 0);
    // The editor is given the file's path, not the SettingsValues. showValues() and values()
    // therefore leave it out, and btnOKClick() has to save it separately.
    namedAccounts = new TAccountsEditor(iniPath_);
    for (QWidget* group :
         std::initializer_list<QWidget*>{connection, cleaning, oauth, accounts, namedAccounts})
        groups->addWidget(group);
    groups->addStretch();
    scroller = named(new QScrollArea, "scroller");
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, content wider than the view would be cut off, so fitToScreen()
    // adds room for the vertical bar to the content's width.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(content);
    scroller->setFocusPolicy(Qt::NoFocus); // Tab goes to the fields in it
    // Tab scrolls to the field it reaches; an access key must too.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application: the new widget is null when the focus leaves
        // it, and may belong to another window or to the buttons below. Only a widget inside the
        // scrolled content moves the view, with half a line of space above and below.
        handled([&] {
            if (now && scroller->widget()->isAncestorOf(now))
                scroller->ensureWidgetVisible(now, 0, fontMetrics().height() / 2);
        });
    });

    eSettingsFile = named(new QLineEdit(QDir::toNativeSeparators(iniPath_)), "eSettingsFile");
    eSettingsFile->setReadOnly(true);
    eSettingsFile->setFrame(false);
    // A path longer than the field shows its beginning rather than its end.
    eSettingsFile->setCursorPosition(0);
    eSettingsFile->setAccessibleName(QStringLiteral("Settings file"));
    auto* fileRow = new QFormLayout;
    fileRow->addRow(QStringLiteral("Settings file:"), eSettingsFile);

    auto* layout = new QVBoxLayout(this);
    // The stretch gives spare height to the groups; the file's name and the buttons keep theirs.
    layout->addWidget(scroller, 1);
    layout->addLayout(fileRow);
    layout->addWidget(buttons);
}

void TSettingsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Fitted once, so that showing the dialog again keeps the size and place the user gave it.
    if (!fitted_) {
        fitted_ = true;
        fitToScreen();
    }
}

// Sizes the dialog so that its groups show without scrolling where the screen allows, then places
// it. It needs the finished layout, hence the call from the first show.
void TSettingsForm::fitToScreen() {
    QWidget* content = scroller->widget();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A scroll area limits its own size hint, so it is taken out and the content's real size put
    // in. With a dialog hint of 500x500, a scroller of 480x400, content of 470x900 and a 16 pixel
    // bar, around is 20x100 and wanted is 506x1000.
    const QSize around = layout()->sizeHint() - scroller->sizeHint();
    const QSize wanted(
        std::max(layout()->sizeHint().width(), around.width() + content->sizeHint().width() + scrollBar),
        around.height() + content->sizeHint().height());
    const QRect screenArea = screen()->availableGeometry();
    // The title bar and the frame are the desktop's; before they are drawn only their usual size is known.
    const int frame = std::max(frameGeometry().height() - height(),
                               style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) +
                                   2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this));
    // Zero until the desktop has drawn the frame; unlike the height, the width gets no estimate.
    const int frameWidth = std::max(frameGeometry().width() - width(), 0);
    const QSize size(std::min(wanted.width(), screenArea.width() - frameWidth),
                     std::min(wanted.height(), screenArea.height() - frame));
    // The screen's bound comes last, so it wins over the minimum size when the two conflict.
    resize(size.expandedTo(minimumSizeHint()).boundedTo(screenArea.size()));
    // Centred over its owner as before, but never past the screen's edges.
    QRect placed = frameGeometry();
    // The rectangle includes the frame, because move() places a window by its frame's corner, not
    // by its content's.
    placed.setSize(size + QSize(frameWidth, frame));
    if (parentWidget())
        placed.moveCenter(parentWidget()->window()->frameGeometry().center());
    // Right and bottom come first, left and top last, so a window larger than the screen keeps its
    // top left corner in view. On a screen ending at 1919, a window 600 wide from 1501 to 2100
    // moves to 1320.
    placed.moveRight(std::min(placed.right(), screenArea.right()));
    placed.moveBottom(std::min(placed.bottom(), screenArea.bottom()));
    placed.moveLeft(std::max(placed.left(), screenArea.left()));
    placed.moveTop(std::max(placed.top(), screenArea.top()));
    move(placed.topLeft());
}

// Fills the widgets from a set of values; values() is its counterpart, so a new setting needs a
// line in both.
void TSettingsForm::showValues(const settings::SettingsValues& v) {
    showProtocol(cbProtocol, v.protocol);
    cbSecurity->setCurrentIndex(cbSecurity->findData(static_cast<int>(v.security)));
    // Called directly because setCurrentIndex() emits nothing when the row is already current.
    // Auto is the first row and current from the start, so its explanation would otherwise be
    // missing.
    cbSecurityChange();
    eCAFile->setText(v.caFile);
    // A mode other than Auto shows as unchecked, and values() then gives Off for it. The same
    // holds for the rounds.
    cbPipelining->setChecked(v.pipelining == PipeliningMode::Auto);
    cbRounds->setChecked(v.rounds == RoundsMode::Auto);
    cbDownload->setChecked(v.download);
    seBatchSize->setValue(v.batchSize);
    eDeletionLog->setText(v.deletionLog);
    eGoogleClientId->setText(v.googleClientId);
    eGoogleClientSecret->setText(v.googleClientSecret);
    eMicrosoftClientId->setText(v.microsoftClientId);
    lbAccounts->clear();
    lbAccounts->addItems(v.accounts);
    // Filling the list makes no row current, and no signal need come to say so, so the button is
    // disabled here.
    btnForget->setEnabled(false);
}

// Typed texts are trimmed, so a path field holding nothing but spaces counts as empty, which
// btnOKClick() takes as no file. An account that was forgotten is gone because the list is read
// back from its rows.
settings::SettingsValues TSettingsForm::values() const {
    settings::SettingsValues v;
    v.protocol = chosenProtocol(cbProtocol);
    v.security = static_cast<SecurityMode>(cbSecurity->currentData().toInt());
    v.caFile = eCAFile->text().trimmed();
    v.pipelining = cbPipelining->isChecked() ? PipeliningMode::Auto : PipeliningMode::Off;
    v.rounds = cbRounds->isChecked() ? RoundsMode::Auto : RoundsMode::Off;
    v.download = cbDownload->isChecked();
    v.batchSize = seBatchSize->value();
    v.deletionLog = eDeletionLog->text().trimmed();
    v.googleClientId = eGoogleClientId->text().trimmed();
    v.googleClientSecret = eGoogleClientSecret->text().trimmed();
    v.microsoftClientId = eMicrosoftClientId->text().trimmed();
    for (int row = 0; row < lbAccounts->count(); ++row)
        v.accounts << lbAccounts->item(row)->text();
    return v;
}

// Runs on a change of the row and also straight from showValues().
void TSettingsForm::cbSecurityChange() {
    handled([&] {
        const QString explanation =
            securityExplanation(static_cast<SecurityMode>(cbSecurity->currentData().toInt()));
        lblPlainText->setText(explanation);
        // Read with the choice, not only when the reader reaches the label.
        cbSecurity->setAccessibleDescription(explanation);
    });
}

// Reads the file at once and shows the reason in a box when it is refused. Both callers rule out
// an empty path first, since that means no CA file.
bool TSettingsForm::acceptableCaFile(const QString& path) {
    const net::CaFile ca = net::readCaFile(path);
    if (ca.problem.isEmpty())
        return true;
    showErrorBox(box::CaFileRefused.toString().arg(ca.problem), this);
    return false;
}

// Cancelling or choosing a refused file leaves the field's text as it was. The focus goes to the
// field in each case.
void TSettingsForm::btnCAFileClick() {
    handled([&] {
        const QString chosen = chooseCaFile(eCAFile->text().trimmed());
        if (!chosen.isEmpty() && acceptableCaFile(chosen))
            eCAFile->setText(chosen);
        eCAFile->setFocus();
    });
}

// The chosen path is not checked here; btnOKClick() does that when it differs from the one read.
void TSettingsForm::btnDeletionLogClick() {
    handled([&] {
        const QString chosen = chooseDeletionLog(eDeletionLog->text().trimmed());
        if (!chosen.isEmpty())
            eDeletionLog->setText(chosen);
        eDeletionLog->setFocus();
    });
}

void TSettingsForm::btnForgetClick() {
    handled([&] {
        const int row = lbAccounts->currentRow();
        if (row < 0)
            return;
        // takeItem() hands the item over to the caller, hence the delete. With three accounts,
        // forgetting row 2 makes row 1 current; forgetting the last one left gives -1, which
        // disables the button.
        delete lbAccounts->takeItem(row);
        // The next account takes the place, so that several can be forgotten key after key.
        lbAccounts->setCurrentRow(std::min(row, lbAccounts->count() - 1));
        // With no account left there is nothing more to forget, so the focus goes to the dialog's
        // first field.
        if (lbAccounts->count() == 0)
            cbProtocol->setFocus();
        else
            lbAccounts->setFocus();
    });
}

void TSettingsForm::btnOKClick() {
    handled([&] {
        // Both paths below are checked only if they differ from those read and are not empty. A CA
        // file that has since gone missing thus does not stop the user from saving an unrelated
        // change.
        const settings::SettingsValues chosen = values();
        // A path typed rather than chosen is checked here, by the same rules.
        if (chosen.caFile != read_.caFile && !chosen.caFile.isEmpty() && !acceptableCaFile(chosen.caFile)) {
            eCAFile->setFocus();
            return;
        }
        // Else every clean would stop at its start, long after the mistake was made here.
        if (chosen.deletionLog != read_.deletionLog && !chosen.deletionLog.isEmpty()) {
            if (const QString problem = deletionLogProblem(chosen.deletionLog); !problem.isEmpty()) {
                showErrorBox(box::DeletionLogNotOpened.toString().arg(chosen.deletionLog +
                                                                      QStringLiteral(": ") + problem),
                             this);
                eDeletionLog->setFocus();
                return;
            }
        }
        try {
            // The writer gets the baseline beside the new values. accept() is reached once both
            // writes have returned; an EIniFileException from either shows its message and leaves
            // the dialog open.
            settings::writeSettingsValues(iniPath_, read_, chosen);
            namedAccounts->save(iniPath_);
        } catch (const EIniFileException& e) {
            showErrorBox(box::SettingsNotSaved.toString().arg(e.message()), this);
            return;
        }
        accept();
    });
}

} // namespace plsr
