// Text broken into lines no wider than a room, as a measure of the caller's
// gives widths: characters for a message box, a font's pixels for a page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The characters (not bytes) of UTF-8 text.
size_t text_characters(std::string_view s);

// The width of a piece of text without a line feed, in the room's unit.
using TextWidth = std::function<float(std::string_view)>;

// Each line wider than `room` broken at blanks; a word wider than a line (a
// path) is broken after its folder separators, and only a piece between two
// of them that is still too wide is cut where the line ends (a line holds at
// least one character). A line that fits stays as it stands; nothing but the
// blanks at a break is dropped.
std::string text_wrap(std::string_view text, float room, const TextWidth& width);
