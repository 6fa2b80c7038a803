#pragma once
// What is typed into a password field never reaches the accessibility layer. Qt hands every
// character typed into a line edit to it (text-inserted, text-removed and text-updated events,
// which AT-SPI passes to any process on the accessibility bus), whatever the echo mode. For a
// line edit that does not echo normally those events go on with each character replaced by "*":
// a screen reader still hears that a character came or went, and where, but not which. The
// line edit's own interface gives "*" for its value and nothing for its text already.

namespace plsr {

// Puts the filter in front of whatever handles accessibility events now (the platform's layer,
// or a test's handler); safe to call any number of times.
void keepPasswordsFromAccessibility();

} // namespace plsr
