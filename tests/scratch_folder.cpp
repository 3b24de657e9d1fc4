// The folders of the tests, and the listener that gives each test its own.
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "floppy/fdc.h"

namespace scratch {
namespace {

namespace fs = std::filesystem;

// Gives the whole run, and then each test, a fresh folder to work in: it changes the working
// directory and rewrites the variables in PLACES, and removes the folder afterwards. A googletest
// listener, appended while the statics are initialised, drives this from program start to program
// end. The path entered last is shared through g_current, which test_file() and Folder build on,
// so a Folder made during a test lies inside that test's folder. The caller's environment and
// working directory are saved before the first change and put back at the end.
std::string g_current;  // the running test's folder, else the run's; empty before the run

// At program start this runs before enter() overwrites TEST_TMPDIR and TMPDIR, so the caller's
// values still decide where the run's folder is made.
std::string system_temp_folder() {
    if (const char* t = std::getenv("TEST_TMPDIR"); t && *t) return t;
    std::error_code ec;
    const fs::path p = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : p.string();
}

// A new folder named prefix + six random characters; empty when none can be made.
std::string make_unique_folder(const std::string& parent, const std::string& prefix) {
    std::string name = parent + "/" + prefix + "XXXXXX";
    // mkdtemp writes over the six X in place, makes the folder with mode 0700 and leaves errno for
    // the caller's message.
    return mkdtemp(name.data()) ? name : std::string();
}

// Rights come back before the listing, since a folder must be readable to list and writable to
// empty. symlink_status does not follow links, so a folder that a link points to keeps its mode.
void open_up(const fs::path& folder) {
    ::chmod(folder.c_str(), 0700);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.symlink_status(ec).type() == fs::file_type::directory) open_up(e.path());
}

// The variables naming where programs write; each points into the folder
// (an empty tail: the folder itself), or is unset (no tail).
struct Place {
    const char* name;
    const char* tail;
};
constexpr Place PLACES[] = {
    {"TMPDIR", ""},
    {"TEST_TMPDIR", ""},
    {"HOME", ""},
    {"XDG_RUNTIME_DIR", ""},  // the lock file
    {"XDG_CONFIG_HOME", "/.config"},  // the settings file
    {"XDG_CACHE_HOME", "/.cache"},
    {"XDG_DATA_HOME", "/.local/share"},
    {"ORVEX_CONFIG", nullptr},  // would name the user's settings file
};

// Ends the process when the folder cannot be entered: relative names would otherwise land in the
// folder before it. The subfolders, such as /.config, are only named here, not made.
void enter(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "cannot work in %s: %s\n", folder.c_str(), std::strerror(errno));
        std::abort();
    }
    for (const Place& p : PLACES) {
        if (p.tail)
            ::setenv(p.name, (folder + p.tail).c_str(), 1);
        else
            ::unsetenv(p.name);
    }
    g_current = folder;
}

// Test names as folder names: parameterised ones hold '/', and some are long.
std::string folder_prefix(const ::testing::TestInfo& info) {
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    // 60 characters, the dash and mkdtemp's six give at most 67, and the random part keeps two
    // names apart that are cut to the same text. Suite "A/B" with test "C/0" becomes "A_B.C_0-".
    name.resize(std::min<size_t>(name.size(), 60));
    return name + "-";
}

class TestFolders : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        for (const Place& p : PLACES) {
            const char* v = std::getenv(p.name);
            m_saved.push_back({p.name, v != nullptr, v ? v : ""});
        }
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) m_cwd = cwd;
        const std::string temp = system_temp_folder();
        m_run = make_unique_folder(temp, "orvex-tests-");
        if (m_run.empty()) {
            std::fprintf(stderr, "cannot make the tests' folder in %s: %s\n", temp.c_str(), std::strerror(errno));
            std::exit(1);
        }
        // Others may pass through (tests that become another user reach their folders), not list.
        ::chmod(m_run.c_str(), 0711);
        enter(m_run);
    }
    void OnTestStart(const ::testing::TestInfo& info) override {
        m_test = make_unique_folder(m_run, folder_prefix(info));
        if (m_test.empty()) {
            std::fprintf(stderr, "cannot make the test's folder in %s: %s\n", m_run.c_str(), std::strerror(errno));
            std::abort();
        }
        ::chmod(m_test.c_str(), 0711);
        enter(m_test);
        fdc_log_restart();  // the trace file is named afresh, in this folder
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        fdc_log_restart();
        // The test's folder is left before it is removed; otherwise the working directory would no
        // longer exist.
        enter(m_run);
        remove_tree(m_test);
        m_test.clear();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        fdc_log_restart();
        if (!m_cwd.empty() && ::chdir(m_cwd.c_str()) != 0) std::perror(m_cwd.c_str());
        for (const Saved& s : m_saved) {
            if (s.had)
                ::setenv(s.name, s.value.c_str(), 1);
            else
                ::unsetenv(s.name);
        }
        // From here a new Folder goes to the system's temporary folder again, because the run's
        // folder is about to vanish.
        g_current.clear();
        remove_tree(m_run);
    }

    struct Saved {
        const char* name;
        // Tells a variable that was unset from one set to an empty value.
        bool had;
        std::string value;
    };
    std::vector<Saved> m_saved;
    std::string m_cwd, m_run, m_test;
};

// The comma expression lets a constant's initialiser make the call before main() runs the tests.
// Googletest takes ownership of the listener.
[[maybe_unused]] const bool g_listening =
    (::testing::UnitTest::GetInstance()->listeners().Append(new TestFolders), true);

}  // namespace

const std::string& test_folder() { return g_current; }

std::string test_file(const std::string& name) { return g_current + "/" + name; }

// A failure is recorded without stopping the test and leaves the path empty, which ok() reports
// and the destructor skips.
Folder::Folder(const char* prefix) {
    const std::string parent = g_current.empty() ? system_temp_folder() : g_current;
    m_path = make_unique_folder(parent, prefix);
    if (m_path.empty()) ADD_FAILURE() << "cannot make a folder in " << parent << ": " << std::strerror(errno);
}

Folder::~Folder() {
    if (!m_path.empty()) remove_tree(m_path);
}

void Folder::make(const char* name) const {
    std::error_code ec;
    fs::create_directory(file(name), ec);
}

// A folder that is missing or cannot be read gives an empty list. Directory order is unspecified,
// hence the sort.
std::vector<std::string> Folder::list(const char* name) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(file(name), ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

WorkingDirectory::WorkingDirectory(const std::string& folder) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) m_previous = cwd;
    // Moves only when the way back is known.
    m_entered = !m_previous.empty() && ::chdir(folder.c_str()) == 0;
    if (!m_entered) ADD_FAILURE() << "cannot work in " << folder << ": " << std::strerror(errno);
}

WorkingDirectory::~WorkingDirectory() {
    if (m_entered && ::chdir(m_previous.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << m_previous;
}

EnvVar::EnvVar(const char* name, const char* value) : m_name(name) {
    const char* v = std::getenv(name);
    m_had = v != nullptr;
    // Copied, because a later setenv may invalidate what getenv returned.
    if (v) m_saved = v;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

EnvVar::~EnvVar() {
    if (m_had)
        ::setenv(m_name.c_str(), m_saved.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // A path that does not exist is no error for remove_all, so only a real obstacle leads to
    // open_up() and the second try, whose own error is dropped.
    if (!ec) return;
    if (fs::symlink_status(path, ec).type() == fs::file_type::directory) open_up(path);
    fs::remove_all(path, ec);
}

}  // namespace scratch
