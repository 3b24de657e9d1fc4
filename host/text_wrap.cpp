#include "host/text_wrap.h"

#include <algorithm>
#include <cstdint>

size_t text_characters(std::string_view s) {
    size_t n = 0;
    for (const char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

namespace {

// The bytes of the longest start of `s` no wider than `room`: a cut never
// splits a character.
size_t fitting_bytes(std::string_view s, float room, const TextWidth& width) {
    size_t fit = 0;
    for (size_t i = 1; i <= s.size(); ++i) {
        if (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) continue;
        if (width(s.substr(0, i)) > room) break;
        fit = i;
    }
    return fit;
}

size_t first_character_bytes(std::string_view s) {
    size_t i = 1;
    while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// Fills lines piece by piece; a piece after a blank is put a blank apart,
// unless it starts a line.
struct LineFiller {
    float room;
    const TextWidth& width;
    float blank;
    std::string out;
    float used = 0;

    void new_line() {
        out += '\n';
        used = 0;
    }
    float gap(bool spaced) const { return spaced && used > 0 ? blank : 0; }
    void put(std::string_view piece, bool spaced) {
        const float n = width(piece);
        const float g = gap(spaced);
        if (used > 0 && n > room - used - g) {
            new_line();
        } else if (g > 0) {
            out += ' ';
            used += g;
        }
        out += piece;
        used += n;
    }
    // A piece wider than a line fills the line it starts on, and the next.
    void put_cut(std::string_view piece, bool spaced) {
        while (width(piece) > room) {
            size_t cut = fitting_bytes(piece, room - used - gap(spaced), width);
            if (cut == 0 && used > 0) {
                new_line();
                continue;
            }
            if (cut == 0) cut = first_character_bytes(piece);
            put(piece.substr(0, cut), spaced);
            piece.remove_prefix(cut);
            spaced = false;
        }
        put(piece, spaced);
    }
    void put_word(std::string_view word) {
        if (width(word) <= room) {
            put(word, true);
            return;
        }
        // A path that must be broken is broken after a folder's separator.
        bool spaced = true;
        while (!word.empty()) {
            const size_t slash = word.find('/');
            const size_t end = slash == std::string_view::npos ? word.size() : slash + 1;
            put_cut(word.substr(0, end), spaced);
            word.remove_prefix(end);
            spaced = false;
        }
    }
};

}  // namespace

std::string text_wrap(std::string_view text, float room, const TextWidth& width) {
    LineFiller lines{room, width, width(" "), {}};
    std::string_view rest(text);
    for (bool first = true;; first = false) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        if (!first) lines.new_line();
        if (width(line) <= room) {
            lines.out += line;  // as it stands, its blanks too
        } else {
            for (size_t at = 0; at < line.size();) {
                const size_t blank = std::min(line.find(' ', at), line.size());
                if (blank > at) lines.put_word(line.substr(at, blank - at));
                at = blank + 1;
            }
        }
        if (end == rest.size()) break;
        rest.remove_prefix(end + 1);
    }
    return lines.out;
}
