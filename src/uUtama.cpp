#include "uUtama.h"

#include "StoppedClean.h"
#include "WindowSignIn.h"
#include "clean/AccountSplit.h"
#include "clean/BoxTexts.h"
#include "clean/ChooseServer.h"
#include "clean/ProtocolRule.h"
#include "clean/WindowRequest.h"
#include "platform/core/IniFile.h"
#include "platform/core/IniFileError.h"
#include "platform/core/ProgramInfo.h"
#include "platform/core/TextRules.h"
#include "platform/gui/Application.h"
#include "platform/gui/Help.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/PasswordPrivacy.h"
#include "platform/gui/ShellOpen.h"
#include "platform/gui/StatusBar.h"
#include "session/CleanSession.h"
#include "settings/CleanSettings.h"
#include "settings/ConfigFile.h"
#include "settings/RecentAccounts.h"
#include "settings/SettingsKeys.h"
#include "uAbout.h"
#include "uAccounts.h"
#include "uSelect.h"
#include "uSettings.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringListModel>
#include <QStyle>
#include <utility>

namespace plsr {

TMainForm* MainForm = nullptr;

namespace {

constexpr int ClientWidth = 374;
constexpr int ClientHeight = 177;

// A bevel that is a single etched line along its top edge.
class TopLineBevel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

// Shows every character of the password as "*", whatever the desktop's style would draw.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The desktop's default font at the window's 8 points, held at 11 pixels so that the captions
// keep their places in a window laid out in pixels. No style hint of its own: the desktop's
// font is already the face wanted, and another hint costs a second fallback search at start-up.
QFont windowFont() {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// A label sizes itself to its caption, as the desktop's labels do: it keeps the place given and
// grows when the caption needs more room in the font at hand.
void autoSize(QLabel* label) {
    const QSize needed = label->sizeHint();
    label->resize(std::max(label->width(), needed.width()), std::max(label->height(), needed.height()));
}

// The menu item's check mark belongs to its handler: the mark Qt has just flipped is put back
// before the handler runs.
void connectCheckItem(QAction* item, TMainForm* form, void (TMainForm::*handler)()) {
    QObject::connect(item, &QAction::triggered, form, [item, form, handler](bool checkedNow) {
        {
            const QSignalBlocker blocker(item);
            item->setChecked(!checkedNow);
        }
        (form->*handler)();
    });
}

} // namespace

TMainForm::TMainForm(CleanState& state, const QString& programFolder, QWidget* parent)
    : QMainWindow(parent), state_(state) {
    createComponents();
    session_ = std::make_unique<CleanSession>(state_, *this);
    connection_ = &session_->connection();
    engine_ = &session_->engine();
    setUp(programFolder);
}

TMainForm::TMainForm(CleanState& state, CleanConnection& connection, const QString& programFolder,
                     QWidget* parent)
    : QMainWindow(parent), state_(state), connection_(&connection) {
    createComponents();
    ownEngine_ = std::make_unique<CleanEngine>(state_, *this, *connection_);
    engine_ = ownEngine_.get();
    setUp(programFolder);
}

void TMainForm::setUp(const QString& programFolder) {
    config_ = std::make_unique<ConfigFile>(
        state_, *this,
        programFolder.isEmpty() ? QCoreApplication::applicationDirPath() + u'/' : programFolder);
    signIn_ = std::make_unique<WindowSignIn>(
        state_, *this, this, [this](CleanRequest request) { startClean(std::move(request)); });
    FormCreate();
}

TMainForm::~TMainForm() {
    // The failure hook points at this window; nothing may call it once the window is gone.
    if (TApplication::exists())
        Application().OnException = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::createComponents() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Pelsaran"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(programIcon());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFont(windowFont());
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    Bevel1 = new TopLineBevel(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(0, 0, ClientWidth, 5);

    gbLogin = new QGroupBox(QStringLiteral(" Account Area "), client);
    gbLogin->setObjectName(QStringLiteral("gbLogin"));
    gbLogin->setGeometry(7, 8, 257, 121);

    Label1 = new QLabel(QStringLiteral("POP3 &account (e.g. ") + info::ExampleAccount + QStringLiteral("):"),
                        gbLogin);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 24, 196, 13);

    ePOPAcc = new QLineEdit(gbLogin);
    ePOPAcc->setObjectName(QStringLiteral("ePOPAcc"));
    ePOPAcc->setGeometry(8, 40, 241, 21);
    Label1->setBuddy(ePOPAcc);
    recentAccounts_ = new QStringListModel(this);
    accountCompleter = new QCompleter(recentAccounts_, ePOPAcc);
    accountCompleter->setObjectName(QStringLiteral("accountCompleter"));
    accountCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    accountCompleter->setModelSorting(QCompleter::UnsortedModel); // newest first, as kept
    ePOPAcc->setCompleter(accountCompleter);

    Label2 = new QLabel(QStringLiteral("Pa&ssword:"), gbLogin);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 68, 49, 13);

    ePsw = new QLineEdit(gbLogin);
    ePsw->setObjectName(QStringLiteral("ePsw"));
    ePsw->setGeometry(8, 84, 241, 21);
    ePsw->setEchoMode(QLineEdit::Password);
    keepPasswordsFromAccessibility();
    auto* stars = new StarPasswordStyle;
    stars->setParent(ePsw);
    ePsw->setStyle(stars);
    Label2->setBuddy(ePsw);
    // An account chosen from the recent ones leaves the password to type.
    connect(accountCompleter, qOverload<const QString&>(&QCompleter::activated), ePsw,
            [this] { ePsw->setFocus(); });

    for (QLabel* label : {Label1, Label2})
        autoSize(label);

    btnClean = new QPushButton(QStringLiteral("Clean &MailBox"), client);
    btnClean->setObjectName(QStringLiteral("btnClean"));
    btnClean->setGeometry(271, 103, 97, 25);
    btnClean->setToolTip(QStringLiteral("Start to login and then clean the mailbox"));
    btnClean->setAutoDefault(false);
    connect(btnClean, &QPushButton::clicked, this, [this] { btnCleanClick(); });
    // Enter in either field presses the button (a main window has no default button); click()
    // does nothing while a clean runs and the button is disabled.
    // The field sees the Enter that chooses a completion before the completer does: that one
    // chooses, it does not clean.
    connect(ePOPAcc, &QLineEdit::returnPressed, this, [this] {
        if (!accountCompleter->popup()->isVisible())
            btnClean->click();
    });
    connect(ePsw, &QLineEdit::returnPressed, btnClean, &QPushButton::click);

    sbStatus = new TStatusBar(client);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setGeometry(0, 139, ClientWidth, 19);

    sbMain = new TStatusBar(client);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setGeometry(0, 158, ClientWidth, 19);
    sbMain->setPanelText(QStringLiteral("Author: ") + info::AuthorName);

    // The server an address means is named as soon as the address is typed, before any clean.
    connect(ePOPAcc, &QLineEdit::textChanged, this, [this] { handled([&] { previewServer(); }); });

    createMenu();
    recall_ = new RememberedPassword(*this, *this, this);
    showKeyringState();
    connect(ePOPAcc, &QLineEdit::textChanged, this, [this] { handled([&] { recall_->accountChanged(); }); });
    connect(ePsw, &QLineEdit::textEdited, this, [this] { handled([&] { recall_->passwordTyped(); }); });
    arrangeTabOrder();
    ePOPAcc->setFocus();

    // Not resizable: the window is exactly its menu and its client area.
    setFixedSize(sizeHint());
}

void TMainForm::createMenu() {
    mmnMain = new QMenuBar(this);
    mmnMain->setObjectName(QStringLiteral("mmnMain"));
    setMenuBar(mmnMain);

    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TMainForm::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* action = menu->addSeparator();
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    File1 = mmnMain->addMenu(QStringLiteral("&Program"));
    File1->setObjectName(QStringLiteral("File1"));
    SelectMessages1 = item(File1, "SelectMessages1", QStringLiteral("&Select Messages..."),
                           &TMainForm::SelectMessages1Click);
    SelectMessages1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    Account1 = File1->addMenu(QStringLiteral("&Account"));
    Account1->setObjectName(QStringLiteral("Account1"));
    picker_ = new AccountPicker(
        Account1,
        [this] {
            if (!config_)
                return QString();
            return config_->settingsPath().isEmpty() ? config_->readPath() : config_->settingsPath();
        },
        [this] { return ePOPAcc->text(); }, [this](const QString& account) { ePOPAcc->setText(account); },
        this);
    Stop1 = item(File1, "Stop1", QStringLiteral("&Stop"), &TMainForm::Stop1Click);
    Stop1->setShortcut(QKeySequence(Qt::Key_Escape));
    Stop1->setEnabled(false);
    mnRemember = File1->addAction(QStringLiteral("&Remember Password"));
    mnRemember->setObjectName(QStringLiteral("mnRemember"));
    mnRemember->setCheckable(true);
    connectCheckItem(mnRemember, this, &TMainForm::mnRememberClick);
    // The greyed item says why there is no keyring.
    File1->setToolTipsVisible(true);
    Settings1 = item(File1, "Settings1", QStringLiteral("&Settings..."), &TMainForm::Settings1Click);
    Settings1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    Exit1 = item(File1, "Exit1", QStringLiteral("E&xit"), &TMainForm::Exit1Click);
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q)); // on every platform, not only where Quit is

    Options1 = mmnMain->addMenu(QStringLiteral("&Options"));
    Options1->setObjectName(QStringLiteral("Options1"));
    mnConfirm = Options1->addAction(QStringLiteral("&Confirmation Before Delete"));
    mnConfirm->setObjectName(QStringLiteral("mnConfirm"));
    mnConfirm->setCheckable(true);
    mnConfirm->setChecked(true);
    connectCheckItem(mnConfirm, this, &TMainForm::mnConfirmClick);

    Help1 = mmnMain->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Content1 = item(Help1, "Content1", QStringLiteral("&Content"), &TMainForm::Content1Click);
    Content1->setShortcut(QKeySequence::HelpContents);
    N2 = separator(Help1, "N2");
    ContactAuthor1 =
        item(Help1, "ContactAuthor1", QStringLiteral("C&ontact Author"), &TMainForm::ContactAuthor1Click);
    // The maker's name has no D of its own to carry the item's access key.
    NorvaxeWeb1 = item(Help1, "NorvaxeWeb1", info::MakerName + QStringLiteral(" Home Page (&D)"),
                       &TMainForm::NorvaxeWeb1Click);
    PelsaranWeb1 =
        item(Help1, "PelsaranWeb1", QStringLiteral("&Pelsaran Home Page"), &TMainForm::PelsaranWeb1Click);
    N1 = separator(Help1, "N1");
    About1 = item(Help1, "About1", QStringLiteral("&About"), &TMainForm::About1Click);
}

void TMainForm::arrangeTabOrder() {
    // The account area first (the account, then the password), then the button.
    for (QWidget* passive :
         std::initializer_list<QWidget*>{gbLogin, Label1, Label2, sbStatus, sbMain, Bevel1})
        passive->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(ePOPAcc, ePsw);
    QWidget::setTabOrder(ePsw, btnClean);
}

// ---- the window's life

void TMainForm::FormCreate() {
    if (TApplication::exists())
        Application().OnException = [this](std::exception_ptr failure) { AppException(std::move(failure)); };
}

void TMainForm::FormShow() {
    handled([&] { InitDisplay(); });
    // The account remembered from last time is there already: what is left to type is the password.
    if (!ePOPAcc->text().trimmed().isEmpty())
        ePsw->setFocus();
}

void TMainForm::FormClose() {
    handled([&] { SaveConfigFile(); });
    // A clean that closing breaks off gets no box: the window is going.
    closing_ = true;
    recall_->windowClosing();
    handled([&] {
        if (selectForm_)
            selectForm_->close();
    });
    handled([&] { abandonClean(); });
}

void TMainForm::abandonClean() {
    signIn_->cancel();
    // Without QUIT: the server keeps every message the session under way marked.
    if (session_)
        session_->abandon();
    else
        engine_->abandon();
}

void TMainForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - frameGeometry().center() + pos());
        FormShow();
    }
    QMainWindow::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainForm::AppException(std::exception_ptr failure) {
    engine_->AppException(std::move(failure));
}

void TMainForm::InitDisplay() {
    config_->InitDisplay();
    loadRecentAccounts();
}

void TMainForm::loadRecentAccounts() {
    const TIniFile ini(config_->readPath());
    recentAccounts_->setStringList(
        settings::recentAccountsFrom(ini.ReadString(settings::Section, settings::KeyAccounts, QString())));
}

void TMainForm::SaveConfigFile() {
    config_->SaveConfigFile();
}

// ---- the clean

void TMainForm::btnCleanClick() {
    cleanAccount_ = ePOPAcc->text();
    CleanRequest request = windowRequest(state_, *this);
    if (!picker_->applyTo(request, this))
        return;
    if (!signIn_->takes(request))
        startClean(std::move(request));
}

void TMainForm::startClean(CleanRequest request) {
    if (!deletionLog_.begin(state_.DeletionLog, request.account.trimmed(), *this))
        return;
    // The session runs the checks and rounds that may follow the first session.
    recall_->watch(request);
    if (session_)
        session_->start(std::move(request));
    else
        engine_->start(std::move(request));
}

void TMainForm::previewServer() {
    if (!btnClean->isEnabled())
        return; // the clean under way speaks in the status line
    const AccountTarget target = accountTarget(ePOPAcc->text(), state_.Protocol, state_.Security);
    const QString said =
        target.account.isEmpty() || target.parts.error
            ? QString()
            : serverAnnouncement(serverBeforeLookup(target, state_.POPPort), state_.Download);
    if (!said.isEmpty())
        showStatus(said);
    else if (!preview_.isEmpty() && sbStatus->panelText() == preview_)
        clearStatus();
    preview_ = said;
}

// ---- the menu

void TMainForm::SelectMessages1Click() {
    handled([&] {
        if (!btnClean->isEnabled())
            return; // a clean runs here already
        // An account that signs in with OAuth2 signs in first, as for a clean of the whole mailbox.
        const bool signsIn = !trimmed(ePOPAcc->text()).isEmpty() && trimmed(ePsw->text()).isEmpty() &&
                             signIn_->takes(windowRequest(state_, *this), [this](CleanRequest signedIn) {
                                 setCleanEnabled(true);
                                 clearStatus();
                                 openSelectForm(&signedIn);
                             });
        if (signsIn)
            return;
        if (trimmed(ePOPAcc->text()).isEmpty() || trimmed(ePsw->text()).isEmpty()) {
            showError(box::AccountOrPasswordMissing.toString());
            return;
        }
        openSelectForm(nullptr);
    });
}

void TMainForm::openSelectForm(const CleanRequest* signedIn) {
    // The window last opened has been closed: its clean has ended or is ending. It goes once
    // its handlers have returned.
    if (selectForm_)
        selectForm_->deleteLater();
    selectForm_ = connection_ && !session_ ? new TSelectForm(state_, *this, *connection_, this)
                                           : new TSelectForm(state_, *this, this);
    selectForm_->rememberWith(*recall_);
    if (signedIn)
        selectForm_->useCredential(*signedIn);
    selectForm_->show();
    selectForm_->eOlderThan->setFocus();
    selectForm_->start();
}

void TMainForm::Stop1Click() {
    handled([&] {
        if (btnClean->isEnabled())
            return;
        // From the key press on, nothing more goes out until the user has answered; the replies to
        // what is out already are still taken.
        struct Question {
            TMainForm& form;
            explicit Question(TMainForm& f) : form(f) {
                form.askingStop_ = true;
                form.engine_->pauseDeletions(true);
            }
            ~Question() {
                form.askingStop_ = false;
                form.engine_->pauseDeletions(false);
            }
        };
        {
            const Question asking(*this);
            // The clean may have ended on its own while the question was open.
            if (askConfirmation(box::StopClean.toString()) && !btnClean->isEnabled())
                abandonClean();
        }
        showHeldBoxes();
    });
}

void TMainForm::showHeldBoxes() {
    for (const auto& [error, text] : std::exchange(heldBoxes_, {})) {
        if (error)
            showErrorBox(text, this);
        else
            showInformationBox(text, this);
    }
}

void TMainForm::Settings1Click() {
    handled([&] {
        const QString path = config_->fileForSettingsWindow();
        TSettingsForm form(path, settings::readSettingsValues(TIniFile(config_->readPath())), this);
        if (form.exec() != QDialog::Accepted)
            return;
        // The next clean runs with what the window has just written.
        readCleanSettings(TIniFile(path), state_);
        recentAccounts_->setStringList(form.values().accounts);
    });
}

void TMainForm::Exit1Click() {
    handled([&] { close(); });
}

void TMainForm::mnConfirmClick() {
    handled([&] { mnConfirm->setChecked(!mnConfirm->isChecked()); });
}

void TMainForm::mnRememberClick() {
    handled([&] {
        if (!mnRemember->isEnabled())
            return;
        mnRemember->setChecked(!mnRemember->isChecked());
        recall_->chosen(mnRemember->isChecked());
    });
}

void TMainForm::Content1Click() {
    handled([&] {
        if (TApplication::exists())
            Application().HelpCommand(help::HELP_CONTENTS, 0);
    });
}

void TMainForm::ContactAuthor1Click() {
    handled([&] { shellOpen(info::authorMailTarget(), this); });
}

void TMainForm::NorvaxeWeb1Click() {
    handled([&] { shellOpen(info::MakerWebSite, this); });
}

void TMainForm::PelsaranWeb1Click() {
    handled([&] { shellOpen(info::ProductWebPage, this); });
}

void TMainForm::About1Click() {
    handled([&] { showAboutBox(this); });
}

// ---- what the engine asks of the window

void TMainForm::showStatus(const QString& text) {
    sbStatus->setPanelText(text);
}

void TMainForm::clearStatus() {
    sbStatus->setPanelText(QString());
}

void TMainForm::showProgress(qint32 done, qint32 total) {
    sbStatus->setProgress(done, total);
}

void TMainForm::setCleanEnabled(bool enabled) {
    btnClean->setEnabled(enabled);
    SelectMessages1->setEnabled(enabled);
    Stop1->setEnabled(!enabled);
}

QString TMainForm::accountText() const {
    return ePOPAcc->text();
}

QString TMainForm::passwordText() const {
    return ePsw->text();
}

void TMainForm::focusPassword() {
    ePsw->setFocus();
}

bool TMainForm::confirmChecked() const {
    return mnConfirm->isChecked();
}

void TMainForm::setAccountText(const QString& text) {
    ePOPAcc->setText(text);
}

void TMainForm::setConfirmChecked(bool checked) {
    mnConfirm->setChecked(checked);
}

bool TMainForm::rememberPasswordChecked() const {
    return mnRemember->isChecked();
}

void TMainForm::setRememberPasswordChecked(bool checked) {
    mnRemember->setChecked(checked);
    recall_->setRemembering(checked);
}

void TMainForm::passwordAccepted() {
    recall_->passwordAccepted();
}

void TMainForm::fillPassword(const QString& password) {
    ePsw->setText(password);
}

void TMainForm::showKeyringState() {
    mnRemember->setEnabled(recall_->keepable());
    mnRemember->setToolTip(recall_->whyNotKeepable());
}

void TMainForm::setSecretStore(std::shared_ptr<SecretStore> store) {
    recall_->setStore(std::move(store));
    showKeyringState();
    // Refresh tokens go to the same store; the recall keeps it for as long as the window lives. A
    // sign-in already under way (the keyring was slow to answer) keeps its token in memory.
    if (recall_->store() && !signIn_->signingIn())
        signIn_->useSecretStore(*recall_->store());
}

std::shared_ptr<SecretStore> TMainForm::secretStore() const {
    return recall_->store();
}

void TMainForm::showError(const QString& text) {
    if (askingStop_)
        return heldBoxes_.append({true, text});
    const char* page = seeHelpPage(text);
    showErrorBox(text, this, page ? QUrl(QStringLiteral("qrc:/help/") + QLatin1String(page)) : QUrl());
}

void TMainForm::showInformation(const QString& text) {
    if (askingStop_)
        return heldBoxes_.append({false, text});
    showInformationBox(text, this);
}

bool TMainForm::askConfirmation(const QString& text) {
    return askConfirmationBox(text, this);
}

QString TMainForm::caFileSwitch() const {
    return QStringLiteral("The CA file under Program, Settings");
}

QString TMainForm::downloadSwitch() const {
    return QStringLiteral("Turn on \"Download each message before deleting it\" under Program, Settings");
}

void TMainForm::mailboxCounted(qint32, const QString&) {
    handled([&] {
        recentAccounts_->setStringList(
            settings::withRecentAccount(recentAccounts_->stringList(), cleanAccount_));
        const QString path = config_->settingsPath();
        if (path.isEmpty())
            return;
        try {
            settings::rememberAccount(path, cleanAccount_);
        } catch (const EIniFileException&) {
            // As at closing: a settings file that cannot be written must not disturb the clean.
        }
    });
}

void TMainForm::cleanEnded(const CleanOutcome& outcome) {
    recall_->cleanEnded(outcome);
    deletionLog_.end(outcome, *this);
    // The boxes and the status line have told the user already, but for a stopped clean, which
    // ends without a box of its own: whether anything is gone depends on where the stop fell.
    if (outcome.end == CleanEnd::Abandoned && !closing_) {
        showStatus(stoppedStatusText(outcome));
        showInformation(stoppedBoxText(outcome));
    }
    // A check found the mailbox empty: the status line says what the clean did, not the check's
    // count of nothing. Without a check the line is cleared, as it always was.
    if (outcome.end == CleanEnd::Deleted && state_.Rounds == RoundsMode::Auto && outcome.refused == 0 &&
        outcome.kept == 0)
        showStatus(intToStr(outcome.removed) + QStringLiteral(" message(s) deleted; the mailbox is empty"));
}

} // namespace plsr
