// bench_floor PORT USER PASSWORD [delete|list|sizes]
// The least a client can cost the server: logs in on 127.0.0.1 (USER and PASS in one write),
// asks STAT, then writes every command at once while it reads the replies as they come (writing
// and reading together, so that neither side's buffers can stall the other), and sends QUIT after
// the last reply. "delete" (the default): a DELE for every message. "list": UIDL, LIST and TOP n 0
// for every message, the floor of reading the list. "sizes": UIDL and LIST, then a DELE for every
// message, the floor of a choice by size (a client that deletes what it chose must know each
// message by its id, not by its number alone).
// Prints "wall <seconds>" from connect to the reply to QUIT.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "bench_floor: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}
    // Reads until a whole line is there and returns it without its CR LF.
    std::string next() {
        for (;;) {
            if (const size_t end = buffer_.find("\r\n", start_); end != std::string::npos) {
                std::string line = buffer_.substr(start_, end - start_);
                start_ = end + 2;
                return line;
            }
            fill(true);
        }
    }
    // Counts the complete lines now buffered (or only the "." lines that end multi-line replies)
    // and drops them; reads what the kernel holds first.
    long countAndDrop(bool wait, bool dotsOnly = false) {
        fill(wait);
        long n = 0;
        for (size_t end; (end = buffer_.find('\n', start_)) != std::string::npos; start_ = end + 1)
            if (!dotsOnly || (end == start_ + 2 && buffer_[start_] == '.'))
                ++n;
        buffer_.erase(0, start_);
        start_ = 0;
        return n;
    }

private:
    void fill(bool wait) {
        char chunk[65536];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, wait ? 0 : MSG_DONTWAIT);
        if (got == 0) {
            errno = ECONNRESET;
            die("the server closed the connection");
        }
        if (got < 0) {
            if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            die("recv");
        }
        buffer_.append(chunk, size_t(got));
        // Acknowledged at once: a server that writes a second small reply while its first is
        // unacknowledged waits for that ACK (Nagle), which a receiver that has nothing to send
        // holds back for up to 40 ms. Linux forgets the setting, so it is made after every read.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    int fd_;
    std::string buffer_;
    size_t start_ = 0;
};

void sendAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0)
            die("send");
        at += size_t(n);
    }
}

std::string command(int fd, Lines& lines, const std::string& text) {
    sendAll(fd, text + "\r\n");
    return lines.next();
}

// Writes `commands` while reading, until `replies` lines (or "." lines) have come.
void pipeline(int fd, Lines& lines, const std::string& commands, long replies, bool dotsOnly) {
    size_t sent = 0;
    long answered = 0;
    while (answered < replies) {
        pollfd p{fd, short(POLLIN | (sent < commands.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, -1) < 0)
            die("poll");
        if ((p.revents & POLLOUT) != 0) {
            const ssize_t n =
                ::send(fd, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                die("send");
            sent += n > 0 ? size_t(n) : 0;
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            answered += lines.countAndDrop(false, dotsOnly);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_floor PORT USER PASSWORD\n");
        return 2;
    }
    const double start = now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(std::atoi(argv[1])));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        die("connect");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::string mode = argc > 4 ? argv[4] : "delete";
    Lines lines(fd);
    lines.next();
    sendAll(fd, std::string("USER ") + argv[2] + "\r\nPASS " + argv[3] + "\r\n");
    lines.next();
    if (lines.next().rfind("+OK", 0) != 0)
        die("login refused");
    const std::string stat = command(fd, lines, "STAT");
    const long count = std::atol(stat.c_str() + 4);

    if (mode == "list") {
        std::string asks = "UIDL\r\nLIST\r\n";
        for (long n = 1; n <= count; ++n)
            asks += "TOP " + std::to_string(n) + " 0\r\n";
        pipeline(fd, lines, asks, count + 2, true);
    } else {
        if (mode == "sizes")
            pipeline(fd, lines, "UIDL\r\nLIST\r\n", 2, true);
        std::string deletes;
        for (long n = 1; n <= count; ++n)
            deletes += "DELE " + std::to_string(n) + "\r\n";
        pipeline(fd, lines, deletes, count, false);
    }
    const std::string bye = command(fd, lines, "QUIT");
    const double wall = now() - start;
    ::close(fd);
    if (bye.rfind("+OK", 0) != 0) {
        std::fprintf(stderr, "bench_floor: QUIT refused: %s\n", bye.c_str());
        return 1;
    }
    std::printf("wall %.6f\n", wall);
    return 0;
}
