// The STAT reply's figures against a reference written from the rules: only a reply that begins
// with "+OK" has figures; the status indicator is dropped up to the first space, the size runs
// from the next space to the CR (a 64-bit integer, not negative), the count is what comes before
// that space (a 32-bit integer, not negative). A reply built from any two figures that are not
// negative gives them back.

#include "IntegerReference.h"
#include "clean/StatReply.h"
#include "platform/core/TextRules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Figures {
    std::u16string countText;
    std::int32_t count;
    std::int64_t bytes;
};

std::optional<Figures> reference(std::u16string r) {
    if (r.rfind(u"+OK", 0) != 0)
        return std::nullopt;
    if (const auto first = r.find(u' '); first != std::u16string::npos)
        r.erase(0, first + 1);
    const auto at = [&r](char16_t c) {
        const auto p = r.find(c);
        return p == std::u16string::npos ? std::int64_t(-1) : std::int64_t(p);
    };
    const std::int64_t cr = at(u'\r');
    const std::int64_t space = at(u' ');
    const std::int64_t length = cr - space - 1;
    const std::u16string size =
        length > 0 ? r.substr(std::size_t(space + 1), std::size_t(length)) : std::u16string();
    const std::u16string count = space >= 0 ? r.substr(0, std::size_t(space)) : r;
    const auto bytes = fuzz::reference64(size);
    const auto n = fuzz::reference32(count);
    if (!bytes || !n || *n < 0 || *bytes < 0)
        return std::nullopt;
    return Figures{count, *n, *bytes};
}

void checkReply(const std::u16string& reply) {
    const QStringView view(reply.data(), static_cast<qsizetype>(reply.size()));
    const std::optional<plsr::StatFigures> got = plsr::parseStatReply(view);
    const std::optional<Figures> want = reference(reply);
    check(got.has_value() == want.has_value(), "a reply has figures exactly when the rules give them");
    if (!want)
        return;
    check(got->count == want->count && got->bytes == want->bytes, "the figures of the rules");
    check(got->countText == QStringView(want->countText.data(), qsizetype(want->countText.size())),
          "the count as the server wrote it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkReply(std::u16string(data, data + size));
    std::u16string utf16(size / 2, u'\0');
    std::memcpy(utf16.data(), data, utf16.size() * 2);
    checkReply(utf16);

    // "+OK <count> <size>" built from the first 12 bytes.
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    std::memcpy(&count, data, std::min(size, sizeof count));
    if (size > sizeof count)
        std::memcpy(&bytes, data + sizeof count, std::min(size - sizeof count, sizeof bytes));
    const QString built = QStringLiteral("+OK ") + plsr::intToStr(count) + u' ' + plsr::intToStr(bytes) +
                          QStringLiteral("\r\n");
    const std::optional<plsr::StatFigures> figures = plsr::parseStatReply(built);
    check(figures.has_value() == (count >= 0 && bytes >= 0),
          "a well-formed reply is read unless a figure is negative");
    if (figures)
        check(figures->count == count && figures->bytes == bytes,
              "a well-formed reply gives its figures back");
    return 0;
}
