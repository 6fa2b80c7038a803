#pragma once
// The main window: the account fields, the button that starts a clean, the status line, the
// author line and the menus. The cleaning engine talks to the user through it (CleanWindow),
// and the settings are loaded into it when it is shown and saved from it when it closes.

#include "WindowDeletionLog.h"
#include "clean/CleanConnection.h"
#include "clean/CleanEngine.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "session/RememberedPassword.h"
#include "settings/SettingsWindow.h"

#include <QMainWindow>
#include <exception>
#include <memory>

class QAction;
class QCompleter;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStringListModel;

namespace plsr {

class AccountPicker;
class ConfigFile;
class CleanSession;
class SecretStore;
class TSelectForm;
class TStatusBar;
class WindowSignIn;

class TMainForm : public QMainWindow, public CleanWindow, public SettingsWindow, public PasswordFields {
    Q_OBJECT

public:
    // The program's window, with its own socket component (a CleanSession); the settings file is
    // looked for in programFolder (beside the program when empty).
    explicit TMainForm(CleanState& state, const QString& programFolder = QString(),
                       QWidget* parent = nullptr);
    // A window whose engine talks to a connection that the caller owns and drives, with the
    // settings file looked for in programFolder (beside the program when empty). The caller
    // brings the connection's events to engine(), and stops once the window has closed.
    TMainForm(CleanState& state, CleanConnection& connection, const QString& programFolder = QString(),
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // The components, by their names in the window's design.
    QFrame* Bevel1;
    QGroupBox* gbLogin;
    QLabel* Label1;
    QLineEdit* ePOPAcc;
    QCompleter* accountCompleter; // the recent accounts, newest first
    QLabel* Label2;
    QLineEdit* ePsw;
    QPushButton* btnClean;
    TStatusBar* sbStatus;
    TStatusBar* sbMain;
    QMenuBar* mmnMain;
    QMenu* File1;
    QAction* SelectMessages1; // not while a clean runs
    QMenu* Account1;          // the named accounts, one to choose
    QAction* Stop1;           // also Esc; only while a clean runs
    QAction* mnRemember;      // greyed while no keyring answers
    QAction* Settings1;
    QAction* Exit1;
    QMenu* Options1;
    QAction* mnConfirm;
    QMenu* Help1;
    QAction* Content1;
    QAction* N2;
    QAction* ContactAuthor1;
    QAction* NorvaxeWeb1;
    QAction* PelsaranWeb1;
    QAction* N1;
    QAction* About1;

    // Handlers. None throws: each hands its failures to AppException.
    void FormCreate();
    void FormShow();
    void FormClose();
    void btnCleanClick();
    void SelectMessages1Click();
    void Stop1Click();
    void Settings1Click();
    void Exit1Click();
    void mnConfirmClick();
    void mnRememberClick();
    void Content1Click();
    void ContactAuthor1Click();
    void NorvaxeWeb1Click();
    void PelsaranWeb1Click();
    void About1Click();

    // The program-wide failure handler, installed by FormCreate.
    void AppException(std::exception_ptr failure);

    // The settings file, loaded when the window is shown and saved when it closes; configFile()
    // creates it when it is missing.
    void InitDisplay();
    void SaveConfigFile();

    // What the cleaning engine asks of the window.
    void showStatus(const QString& text) override;
    void clearStatus() override;
    // done DELE replies of total, as a fill behind the status line's text; a total of 0 clears it.
    void showProgress(qint32 done, qint32 total) override;
    void setCleanEnabled(bool enabled) override;
    QString accountText() const override;
    QString passwordText() const override;
    void focusPassword() override;
    bool confirmChecked() const override;
    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    bool askConfirmation(const QString& text) override;
    QString caFileSwitch() const override;
    QString downloadSwitch() const override;
    // The server has counted the mailbox, so it took the login: the account joins the recent ones.
    void mailboxCounted(qint32 count, const QString& shown) override;
    void cleanEnded(const CleanOutcome& outcome) override;

    // What the settings ask of the window (accountText and confirmChecked are shared).
    void setAccountText(const QString& text) override;
    void setConfirmChecked(bool checked) override;
    bool rememberPasswordChecked() const override;
    void setRememberPasswordChecked(bool checked) override;
    void passwordAccepted() override;
    // The remembered password fills the field (PasswordFields; the field texts are CleanWindow's).
    void fillPassword(const QString& password) override;
    // "&Remember Password", which this window's Select windows use too.
    RememberedPassword& rememberedPassword() const { return *recall_; }

    // Where "&Remember Password" keeps passwords: the keyring, or a store of this run only, whose
    // reason greys the item. None until the program has learnt whether a keyring answers.
    void setSecretStore(std::shared_ptr<SecretStore> store);
    // The store given, for whatever else the window's cleans keep (a sign-in's refresh token).
    std::shared_ptr<SecretStore> secretStore() const;

    CleanState& cleanState() const { return state_; }
    // The engine that runs this window's cleans, where the connection's events go: the session
    // brings those of the window's own socket component, the caller those of its connection.
    CleanEngine& engine() const { return *engine_; }
    ConfigFile& configFile() const { return *config_; }
    // The OAuth2 sign-in that an empty password starts for a host with a provider.
    WindowSignIn& signIn() const { return *signIn_; }
    // The "&Select Messages..." window last opened, while it is there.
    TSelectForm* selectForm() const { return selectForm_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setUp(const QString& programFolder);
    void createComponents();
    void createMenu();
    void arrangeTabOrder();
    void abandonClean();
    void startClean(CleanRequest request);
    void loadRecentAccounts();
    // Names in the status line the server the account field means, while no clean runs.
    void previewServer();
    // Opens the "&Select Messages..." window and reads the list, with a sign-in's credential when
    // the account signed in.
    void openSelectForm(const CleanRequest* signedIn);
    void showHeldBoxes();
    // The item greyed while no keyring answers, with the reason as its tooltip.
    void showKeyringState();
    CleanState& state_;
    // With a socket component of its own, the window runs its cleans through a session; with
    // the caller's connection, through an engine of its own.
    std::unique_ptr<CleanSession> session_;
    std::unique_ptr<CleanEngine> ownEngine_;
    CleanConnection* connection_ = nullptr;
    CleanEngine* engine_ = nullptr;
    std::unique_ptr<ConfigFile> config_;
    AccountPicker* picker_ = nullptr;
    RememberedPassword* recall_ = nullptr;
    std::unique_ptr<WindowSignIn> signIn_;
    WindowDeletionLog deletionLog_;
    TSelectForm* selectForm_ = nullptr; // a child: it goes with the window at the latest
    bool closing_ = false;              // FormClose() has run
    // "Stop the clean ?" is open: the boxes of an ending that comes meanwhile wait for its answer,
    // instead of opening on top of it.
    bool askingStop_ = false;
    QList<std::pair<bool, QString>> heldBoxes_; // error?, text
    QStringListModel* recentAccounts_ = nullptr;
    QString cleanAccount_; // as typed when the clean under way started
    QString preview_;      // the status line's text that previewServer() last showed
};

// The program's main window, once plsr's main block has made it.
extern TMainForm* MainForm;

} // namespace plsr
