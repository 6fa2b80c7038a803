#include "clean/ReplyFramer.h"

#include <algorithm>
#include <cstring>

namespace plsr {

void ReplyFramer::append(const QByteArray& bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
    // From line end to line end with memchr: a read holds thousands of replies, and counting
    // byte by byte (QByteArray::count, std::count) costs several times as much.
    const char* const end = bytes.constEnd();
    for (const char* at = bytes.constBegin(); (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at))));
         ++at)
        ++pendingLines_;
}

bool ReplyFramer::appendAtMost(const QByteArray& bytes, qsizetype limit) {
    const qsizetype room = std::max<qsizetype>(0, limit - pendingBytes());
    if (bytes.size() <= room) {
        append(bytes);
        return true;
    }
    append(bytes.left(room));
    return false;
}

std::optional<QByteArray> ReplyFramer::nextLine() {
    const qsizetype end = buffer_.indexOf('\n', start_);
    if (end < 0 || end - start_ + 1 > MaxLineBytes)
        return std::nullopt;
    QByteArray line = buffer_.mid(start_, end - start_ + 1);
    start_ = end + 1;
    --pendingLines_;
    // Keep the buffer from growing over a long clean: drop what has been handed out once it
    // outweighs what is left.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    return line;
}

QByteArrayView ReplyFramer::pieceAhead() const {
    const qsizetype end = buffer_.indexOf('\n', start_);
    const qsizetype size = end < 0 ? buffer_.size() - start_ : end - start_ + 1;
    return QByteArrayView(buffer_.constData() + start_, size);
}

void ReplyFramer::skip(qsizetype bytes) {
    if (bytes <= 0)
        return;
    if (buffer_.at(start_ + bytes - 1) == '\n')
        --pendingLines_;
    start_ += bytes;
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
}

std::optional<QByteArray> ReplyFramer::peekLine(qsizetype index) const {
    qsizetype from = start_;
    for (;; --index) {
        const qsizetype end = buffer_.indexOf('\n', from);
        if (end < 0)
            return std::nullopt;
        if (index == 0)
            return buffer_.mid(from, end - from + 1);
        from = end + 1;
    }
}

bool ReplyFramer::overlong() const {
    const qsizetype end = buffer_.indexOf('\n', start_);
    const qsizetype lineBytes = end < 0 ? buffer_.size() - start_ : end - start_ + 1;
    return lineBytes > MaxLineBytes;
}

void ReplyFramer::clear() {
    buffer_.clear();
    start_ = 0;
    pendingLines_ = 0;
}

QString lineText(QStringView line) {
    qsizetype n = line.size();
    while (n > 0 && (line[n - 1] == u'\n' || line[n - 1] == u'\r'))
        --n;
    // The server's bytes are shown as text: a control or formatting character (an escape
    // sequence, a NUL, a right-to-left override) would act on the display or hide what the text
    // says, so it shows as U+FFFD, as bytes that are not UTF-8 already do. A tab is a space.
    QString text = line.left(n).toString();
    for (QChar& ch : text) {
        if (ch == u'\t')
            ch = u' ';
        else if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace plsr
