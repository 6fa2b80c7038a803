/*
 * Cuts the command in one left-to-right pass with a single index. Every quote or escape case
 * leaves that index on the last character it used, so the outer loop's increment moves past it.
 * Pieces that touch join into one word: a'b c'd gives ab cd as one word. An unfinished quote or
 * escape discards the words found so far.
 */
#include "platform/core/ShellWords.h"

namespace plsr {

std::optional<QStringList> splitShellWords(const QString& command) {
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar ch = command[i];
        if (ch == u' ' || ch == u'\t' || ch == u'\n') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quotes are looked at, so that '' standing alone still gives an empty
        // word, while a run of blanks gives none.
        inWord = true;
        if (ch == u'\'') {
            const qsizetype end = command.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += command.mid(i + 1, end - i - 1);
            i = end;
        } else if (ch == u'"') {
            for (++i;; ++i) {
                if (i >= command.size())
                    return std::nullopt;
                const QChar c = command[i];
                if (c == u'"')
                    break;
                if (c == u'\\' && i + 1 < command.size()) {
                    const QChar next = command[i + 1];
                    if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                        word += next;
                        ++i;
                        continue;
                    }
                    if (next == u'\n') {
                        ++i;
                        continue;
                    }
                }
                // A backslash before any other character is kept: "\d" stays \d, while "\$" has
                // become $ above.
                word += c;
            }
        } else if (ch == u'\\') {
            if (i + 1 >= command.size())
                return std::nullopt;
            ++i;
            if (command[i] != u'\n')
                word += command[i];
        } else {
            word += ch;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace plsr
