#pragma once
// A "browser" for the sign-in tests: opens the authorize address, follows the redirects the way a
// browser would (HTTP GET, each Location in turn) and so lands on the program's loopback
// listener, whose page it keeps. Plain HTTP to 127.0.0.1 only; any other address is refused
// without a connection.
//
//     TestBrowser browser;
//     flow.openBrowser = [&browser](const QUrl& address) { browser.open(address); };
//     ... start the sign-in ...
//     QVERIFY(browser.waitForPage());
//     QCOMPARE(browser.status(), 200);

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <memory>

namespace plsr::test {

class TestBrowser : public QObject {
    Q_OBJECT
public:
    explicit TestBrowser(QObject* parent = nullptr);
    ~TestBrowser() override;

    // Starts from the event loop, so that the caller's own work goes on first.
    void open(const QUrl& address);
    // Applied to every address before it is fetched: for a test that tampers with the way
    // (another state, another code challenge). Unset: the address as it is.
    std::function<QUrl(const QUrl&)> rewrite;

    bool finished() const { return finished_; }
    // Runs the event loop until the last page has come (or failed); false on timeout.
    bool waitForPage(int timeoutMs = 10000) const;
    // Every address fetched, in order, after rewrite().
    QList<QUrl> visited() const { return visited_; }
    // The last page: its HTTP status (0 when none came), headers and body.
    int status() const { return status_; }
    QByteArray headers() const { return headers_; }
    QByteArray page() const { return page_; }
    // Why no page came, when none did.
    QString errorString() const { return error_; }

signals:
    void pageLoaded();

private:
    void fetch(const QUrl& address);
    void arrived();
    void fail(const QString& why);
    void dropSocket();

    std::unique_ptr<QTcpSocket> socket_;
    QByteArray reply_;
    QList<QUrl> visited_;
    int status_ = 0;
    QByteArray headers_;
    QByteArray page_;
    QString error_;
    bool finished_ = false;
};

} // namespace plsr::test
