// Devices to write to in the output tests: nodes of the "null" and "full"
// devices in the test's own folder when we may make them, so that a writer
// that wrongly renames over its target replaces only that node, never the
// system's own /dev/null or /dev/full.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

// name is "null" or "full". Empty when no node can be made although we could
// replace the system's one (then the test leaves devices out).
inline std::string device_node(const std::string& folder, const std::string& name) {
    const std::string node = folder + "/" + name;
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, name == "null" ? 3 : 7)) == 0) return node;
    return ::geteuid() == 0 ? std::string() : "/dev/" + name;
}
