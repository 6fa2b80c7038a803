#pragma once
// The engine speaking IMAP, wired to a window and a connection that check every call against what
// an IMAP client may do (see fuzz_imapdialogue.cpp for the invariants), with a server played from
// the fuzzer's input.

#include "DialogueHarness.h"

#include <QSet>
#include <set>

namespace fuzz::imap {

class Harness;

class Window : public CleanWindow {
public:
    explicit Window(Harness& h) : h_(h) {}
    void showStatus(const QString& text) override;
    void clearStatus() override {}
    void setCleanEnabled(bool on) override { enabled = on; }
    QString accountText() const override { return account; }
    QString passwordText() const override { return password; }
    void focusPassword() override {}
    bool confirmChecked() const override { return confirm; }
    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    bool askConfirmation(const QString& text) override;
    std::optional<MessageSet> chooseMessages(const MessageList& list) override;
    void cleanEnded(const CleanOutcome& outcome) override;
    void showProgress(qint32 done, qint32 total) override {
        check(total >= 0 && done >= 0 && (total == 0 || done <= total), "progress within its total");
    }

    QString account = QStringLiteral("imap://bob@mailhost");
    QString password = QLatin1Char(' ') + Password;
    bool confirm = true;
    bool enabled = true;

private:
    Harness& h_;
};

class Connection : public CheckedConnection {
public:
    explicit Connection(Harness& h) : h_(h) {}
    void sendText(const QByteArray& bytes) override;

private:
    Harness& h_;
};

class Harness {
public:
    explicit Harness(FuzzedDataProvider& provider) : in(provider) { connection.routeTo(engine); }

    FuzzedDataProvider& in;
    CleanState state;
    Window window{*this};
    Connection connection{*this};
    CleanEngine engine{state, window, connection};
    bool checkPassword = true; // off when the password is the fuzzer's, or the server sent it
    bool tokenLogin = false;   // the password field's text goes as an OAuth2 token
    bool choosing = false;     // the list is read and the window chooses some of it

    void startClean();
    void serverEvent(int kind);
    void duringBox();
    void afterEveryCall() const;
    void seen(const QString& text) const;
    void onSend(const QByteArray& bytes);
    void onGoAhead() { goAhead_ = true; }
    std::optional<MessageSet> choose(const MessageList& list);
    void onEnded(const CleanOutcome& outcome);

private:
    void deliver(const QByteArray& bytes);
    void onCommand(const QByteArray& command);
    QByteArray likelyReply();
    QByteArray someCapabilities();
    QByteArray answerToTheLast();
    QByteArray someTag();
    // The UIDs of a command's set ("4,7:9"): false when one of them may not be named.
    bool setWithin(const QByteArray& set, const std::set<quint32>& allowed) const;
    bool loginMayGoInPlainText() const;

    int boxDepth_ = 0;
    // This connection's story.
    QByteArrayList tags_; // every tag the client used, in order
    QByteArray lastCommand_;
    // Commands not yet answered as a server would, oldest first: the client pipelines some.
    QByteArrayList unanswered_;
    QByteArray partial_;
    std::set<quint32> found_;  // every number the server gave in a SEARCH line
    std::set<quint32> copied_; // and in a COPYUID: the messages' UIDs in the Trash
    std::set<quint32> chosen_; // the UIDs the window chose
    bool chose_ = false;
    bool goAhead_ = false;
    bool searchedDeleted_ = false; // UID SEARCH DELETED sent: a plain EXPUNGE may follow
    bool logoutSent_ = false;
    QSet<QByteArray> deletionTags_; // UID EXPUNGE, EXPUNGE, UID MOVE
    bool deletionConfirmed_ = false;
    int started_ = 0;
    int ended_ = 0;
};

} // namespace fuzz::imap
