#pragma once
// The "&Select Messages..." window: it reads the list of the messages in the mailbox of the
// account and password typed in the main window, shows them in a table as they arrive, lets
// the user select them by the filter fields above the table or by hand, and deletes the
// selected ones once the user has pressed "&Delete Selected" and said yes. The clean it runs is
// the engine's clean of chosen messages: the status line, the progress and every box but the
// confirmation are the engine's, as in the main window.
//
// The choice may take minutes, longer than a server keeps an idle session, and a session holds
// the mailbox locked. So the session that read the list ends once it is read, and Delete
// Selected logs in again: the new session finds each chosen message by its identity, whatever
// its number is now. A server that lists no ids leaves no way to find a message again: its
// session stays open for the choice and deletes by its own numbers. The rows of the messages
// removed leave the table, and the window stays for the next choice; "Read &Again" reads the
// list anew.

#include "MessageTable.h"
#include "WindowDeletionLog.h"
#include "clean/CleanConnection.h"
#include "clean/CleanEngine.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "clean/MessageFilter.h"
#include "session/RememberedPassword.h"

#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;

namespace plsr {

class CleanSession;
class MessageTableModel;
class TStatusBar;

class TSelectForm : public QWidget, public CleanWindow {
    Q_OBJECT

public:
    // Which rows a filter selects (selectMessages, unless a test gives its own).
    using SelectionRule = std::function<std::vector<std::size_t>(const MessageList&, const MessageFilter&,
                                                                 const QDateTime& now)>;

    // A window for the account and password of `account` (the main window: its fields, its
    // "&Confirmation Before Delete"), with a socket component of its own.
    TSelectForm(CleanState& state, CleanWindow& account, QWidget* parent = nullptr);
    // A window whose engine talks to a connection that the caller owns and drives.
    TSelectForm(CleanState& state, CleanWindow& account, CleanConnection& connection,
                QWidget* parent = nullptr);
    ~TSelectForm() override;

    QLineEdit* eOlderThan;
    QLineEdit* eLargerThan;
    QLineEdit* eFrom;
    QLineEdit* eSubject;
    QLineEdit* eKeepNewest;
    MessageTable* tvMessages;
    QLabel* lblSelection;       // "n of N selected, S"
    QLabel* lblHandNote;        // shown while the selection differs from the filters' by hand
    QPushButton* btnUseFilters; // back to the filters' selection
    QPushButton* btnDelete;
    QPushButton* btnReadAgain;
    QPushButton* btnClose;
    TStatusBar* sbStatus;

    // Starts reading the list of the messages (again: the rows read before go).
    void start();
    // The credential of a sign-in the session made for the account (an OAuth2 token, renewed
    // when refused), used in place of the password field from the next start() on.
    void useCredential(const CleanRequest& signedIn) { signedIn_ = signedIn; }
    // The main window's remembered password: the passwords this window's cleans send are kept or
    // forgotten as the main window's own are.
    void rememberWith(RememberedPassword& recall) { recall_ = &recall; }
    void setSelectionRule(SelectionRule rule) { rule_ = std::move(rule); }
    // The filter as the fields give it; `valid` false when a field holds what is not a number or size.
    MessageFilter filter(bool* valid = nullptr) const;
    // Selects the rows the filter fields select.
    void applyFilter();

    MessageTableModel& messages() const { return *model_; }
    QSortFilterProxyModel& sortedMessages() const { return *sorted_; }
    // The list rows (not the view's) that are selected, in list order.
    std::vector<int> selectedRows() const;
    // "Are you sure to delete n message(s) from 'user' mailbox ?"
    QString confirmationText(qint64 count) const;
    CleanEngine& engine() const { return *engine_; }
    // The whole list is in the table and the window waits for the user's choice.
    bool choosing() const { return listed_ && (holding_ || !running_); }
    // The session that read the list is held open for the choice (the server lists no ids).
    bool holdingListSession() const { return holding_; }
    // A clean (the list's, or a deletion's) is under way.
    bool running() const { return running_; }

    // What the cleaning engine asks of the window.
    void showStatus(const QString& text) override;
    void clearStatus() override;
    void showProgress(qint32 done, qint32 total) override;
    void setCleanEnabled(bool enabled) override;
    QString accountText() const override;
    QString passwordText() const override;
    void focusPassword() override;
    bool confirmChecked() const override;
    void passwordAccepted() override;
    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    bool askConfirmation(const QString& text) override;
    QString plainTextSwitch() const override;
    QString downloadSwitch() const override { return account_.downloadSwitch(); }
    QString providersHelp() const override { return account_.providersHelp(); }
    void mailboxCounted(qint32 count, const QString& shown) override;
    void messagesRead(const MessageList& list, std::size_t firstNew) override;
    std::optional<MessageSet> chooseMessages(const MessageList& list) override;
    void cleanEnded(const CleanOutcome& outcome) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::optional<CleanRequest> signedIn_;
    QPointer<RememberedPassword> recall_; // the main window's, which may go first
    void createComponents();
    void btnDeleteClick();
    void btnReadAgainClick();
    void selectionChanged();
    void selectedByHand();
    void selectAllToCome();
    void abandonClean();
    void startClean(CleanRequest request);
    // The request that signs in as the main window does.
    CleanRequest signedInRequest() const;
    qint64 listedCount() const;

    CleanState& state_;
    WindowDeletionLog deletionLog_;
    CleanWindow& account_;
    MessageTableModel* model_;
    QSortFilterProxyModel* sorted_;
    std::unique_ptr<CleanSession> session_;
    std::unique_ptr<CleanEngine> ownEngine_;
    CleanEngine* engine_ = nullptr;
    SelectionRule rule_;
    bool running_ = false;  // a clean is under way
    bool reading_ = false;  // the list is being read: its rows go into the table
    bool listed_ = false;   // the whole list is in the table
    bool holding_ = false;  // chooseMessages() waits for the user, its session open
    bool deleting_ = false; // a session of its own deletes the chosen messages by identity
    bool closing_ = false;
    bool readAgainDue_ = false;
    bool applyingFilter_ = false;
    bool byHand_ = false;    // changed by hand since the filters last selected
    bool allToCome_ = false; // Ctrl+A while reading: the rows still to come are selected too
    qint32 counted_ = 0;     // STAT's count while the list is read
    std::optional<MessageSet> chosen_;
    QEventLoop choice_;
};

} // namespace plsr
