// Where the default ROM and disk are found: beside the program, then in the
// data folder of an installation (share/orvex beside bin/), whatever the
// working folder is.
#pragma once

#include <string>

constexpr const char* DEFAULT_ROM_NAME = "OrvexDefault.ROM";
constexpr const char* DEFAULT_DISK_NAME = "OrvexDefault.ST";

// The running program's own path ("" when the system does not say).
std::string program_path();
// The first of the folders that holds `name` as a regular file, for a program
// at `programPath`; the bare name when none does.
std::string default_file_for(const char* name, const std::string& programPath);
// The same for this program.
std::string default_file(const char* name);
