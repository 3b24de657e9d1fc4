/*
 * Turns the running program's path into candidate paths for a default file and tests them on disk;
 * when none fits, the bare name is left to resolve against the working folder.
 */
#include "machine/default_files.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "machine/input_file.h"
#include "machine/path_name.h"

// The data folder relative to the program's folder, as the install rules lay them out.
#ifndef ORVEX_DATA_FROM_BIN
#define ORVEX_DATA_FROM_BIN "../share/orvex"
#endif

std::string program_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(buf, size_t(n));
}

std::string default_file_for(const char* name, const std::string& programPath) {
    const std::string folder = path_folder(programPath);
    if (folder.empty()) return name;
    // With the default data folder, a program at /opt/bin/prog tries /opt/bin/NAME, then
    // /opt/bin/../share/orvex/NAME, returned as /opt/share/orvex/NAME.
    for (const std::string& candidate : {folder + name, folder + ORVEX_DATA_FROM_BIN + "/" + name})
        if (is_regular_input_file(candidate.c_str())) return std::filesystem::path(candidate).lexically_normal();
    return name;
}

std::string default_file(const char* name) { return default_file_for(name, program_path()); }
