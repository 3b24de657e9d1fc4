// The parts of a path as text: its folder, its file name, the name's stem and
// extension. Nothing here looks at the file system.
#pragma once

#include <cstddef>
#include <string>

// "dir/" of "dir/name", "" for a bare name.
std::string path_folder(const std::string& path);
// "name" of "dir/name": what follows the last of `separators`.
std::string path_file_name(const std::string& path, const char* separators = "/");
// A file name without its extension: "game" of "game.st"; a leading dot
// (".profile") starts no extension.
std::string path_stem(const std::string& name);
// The extension with its dot, ".st" of "game.st"; "" when there is none.
std::string path_extension(const std::string& name);
// Whether `name` ends in `extension` (".st"), letter case aside, after at
// least one other character: ".st" alone names no disk.
bool path_has_extension(const char* name, const char* extension);
inline bool path_has_extension(const std::string& name, const char* extension) {
    return path_has_extension(name.c_str(), extension);
}
// The longest start of `text` of at most `room` bytes that ends on a whole
// UTF-8 character: a name cut to fit a file system's limit.
std::string path_cut_name(const std::string& text, size_t room);
