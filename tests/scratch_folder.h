// Where the tests put their files. Two runs of the suite on one machine, and
// the tests that ctest runs side by side, must never meet: every test runs in
// a folder of its own, made before it starts and removed with all it holds
// after it ends (failed or not). While it runs, that folder is its working
// folder, its temporary folder (TMPDIR, TEST_TMPDIR: so also
// ::testing::TempDir()), HOME and the config, cache, data and runtime folders
// (XDG_*; ORVEX_CONFIG is unset), so what the program under test or a tool it
// starts writes by a name of its own (the controller's trace, MemoryShot/,
// shot/, sound/, the settings file, the lock file) lands there too. The test
// folders lie in one folder of the run, removed at its end.
#pragma once

#include <string>
#include <vector>

namespace scratch {

// The running test's own folder (outside a test: the run's), and a name in it.
const std::string& test_folder();
std::string test_file(const std::string& name);

// A fresh folder of its own inside the test's folder, removed with all it
// holds at the end, also what a test left without permissions.
class Folder {
public:
    explicit Folder(const char* prefix = "orvex-");
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Makes the folder `name` inside it.
    void make(const char* name) const;
    // Names of every entry of the folder `name` inside it, sorted.
    std::vector<std::string> list(const char* name) const;

private:
    std::string m_path;
};

// Works in `folder` for the scope's life, then goes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    bool ok() const { return m_entered; }

private:
    std::string m_previous;
    bool m_entered = false;
};

// An environment variable set to `value` (nullptr: unset) for the scope's
// life; then it is as before.
class EnvVar {
public:
    EnvVar(const char* name, const char* value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string m_name, m_saved;
    bool m_had;
};

// Removes `path` with everything below it, opening up folders a test left
// without permissions; links are removed, never followed.
void remove_tree(const std::string& path);

}  // namespace scratch
