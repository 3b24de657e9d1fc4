/*
 * Splits path strings by searching back for the last separator or dot; stem and extension share
 * one split point, so joined they give the name back.
 */
#include "machine/path_name.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

std::string path_folder(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string path_file_name(const std::string& path, const char* separators) {
    const size_t cut = path.find_last_of(separators);
    // A path ending in a separator gives "".
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

// Without an extension this is the name's size, so the stem is everything and the extension "".
size_t extension_dot(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

std::string path_stem(const std::string& name) { return name.substr(0, extension_dot(name)); }

std::string path_extension(const std::string& name) { return name.substr(extension_dot(name)); }

bool path_has_extension(const char* name, const char* extension) {
    const size_t n = std::strlen(name), e = std::strlen(extension);
    // Testing n > e first keeps the pointer inside `name`.
    return n > e && strcasecmp(name + n - e, extension) == 0;
}

// "aé" (3 bytes) with room 2: byte 2 is a continuation, so the cut moves to 1, leaving "a".
std::string path_cut_name(const std::string& text, size_t room) {
    if (text.size() <= room) return text;
    size_t cut = room;
    // Back over the continuation bytes (10xxxxxx) of the character cut through.
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}
