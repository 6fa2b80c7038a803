#pragma once
// The window double for a clean of chosen messages: it records the rows as the engine tells them
// and chooses from the whole list by a function of the test's (none given: it chooses none).

#include "clean/WindowDouble.h"

#include <functional>

namespace plsr::test {

struct ChoosingWindow : WindowDouble {
    std::function<std::optional<MessageSet>(const MessageList&)> choose;
    QList<std::size_t> firstNews; // every messagesRead()'s first new row, in order
    MessageList seen;             // the list as messagesRead() last gave it
    MessageList told;             // the new rows of every messagesRead(), in order
    std::size_t longestSeen = 0;  // the most rows one messagesRead() gave
    MessageList listed;           // the list chooseMessages() was given
    qint32 chooseCalls = 0;

    void messagesRead(const MessageList& list, std::size_t firstNew) override {
        firstNews << firstNew;
        seen = list;
        told.insert(told.end(), list.begin() + std::ptrdiff_t(firstNew), list.end());
        longestSeen = std::max(longestSeen, list.size());
    }
    std::optional<MessageSet> chooseMessages(const MessageList& list) override {
        ++chooseCalls;
        listed = list;
        return choose ? choose(list) : std::nullopt;
    }
};

} // namespace plsr::test
