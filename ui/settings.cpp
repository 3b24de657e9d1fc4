// Settings globals with their defaults, and their store: a small key/value
// file laid out as the settings key with its subkeys ROMS, Graphics, Machine
// and Disks as [sections]. Names are compared without regard to case.
//
//   [Machine]
//   RAMSize=dword:00000002          (hexadecimal, as in a .reg file)
//   [Disks]
//   DriveA="/home/me/disks/game.st" (backslash escapes: \\ \" \n \r \t \xHH)
//
// The file is outside input: a line that does not parse is passed over, a
// value of the wrong type counts as missing, and a string that does not fit
// its buffer leaves the buffer as it was.
#include "ui/settings.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "machine/input_file.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/folder_walk.h"
#include "machine/output_file.h"
#include "machine/path_name.h"

int32_t g_forceVBLSync = 0;
int32_t g_frameSkip = 0;
int32_t g_videoDevice = 0;
int32_t g_videoAdapter = 0;
int32_t g_videoRefresh = 0;
uint8_t g_bFullscreen = 0;
uint8_t g_bAskFullscreen = 1;
int32_t g_bConfirmQuit = 1;
int32_t g_nCurrentSlot = -1;
int32_t g_fastDisk = 0;
int32_t g_ymSound = 1;
int32_t g_bDacSound = 1;
int32_t g_bLowPass = 1;
int32_t g_bProfile = 0;
int32_t g_bSoundDebug = 0;
int32_t g_diskSound = 1;
uint32_t g_machineType = 0;
int32_t g_bDontShow = 0;
int32_t g_bDefautMemRun = 1;
int32_t g_bUseJoystick = 0;
int32_t g_bArrowForJoystick = 1;
int32_t g_bUseTexture = 0;
uint8_t g_bUseTextureFiltering = 0;
int32_t g_softwareMode = 1;
char g_driveAPath[512] = "";
char g_driveBPath[512] = "";
char g_directory[512] = "";
int32_t g_autoInsertDiskA = 1;
int32_t g_floppyAProtected = 0;
int32_t g_lastPage = 1;

namespace {

// A settings file larger than this is not ours; only its start is read.
constexpr long MAX_FILE_BYTES = 1 << 20;
constexpr size_t ROM_PATH_BUFFER = 256;

std::string g_pathOverride;
std::string g_resolvedPath;

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Quoted text with backslash escapes; false when it is not well formed.
bool parse_string(const std::string& s, std::string* out) {
    if (s.size() < 2 || s[0] != '"') return false;
    out->clear();
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') return trim(s.substr(i + 1)).empty();
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            if (i + 2 >= s.size()) return false;
            const std::string hex = s.substr(i + 1, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (end != hex.c_str() + 2 || v == 0) return false;
            out->push_back(char(v));
            i += 2;
            break;
        }
        default: out->push_back(s[i]); break;
        }
    }
    return false;
}

void quote_string(const std::string& text, std::string* out) {
    out->push_back('"');
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c == '\r') {
            *out += "\\r";
        } else if (c == '\t') {
            *out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", u);
            *out += esc;
        } else {
            out->push_back(c);
        }
    }
    out->push_back('"');
}

// "dword:" and 1 to 8 hexadecimal digits.
bool parse_dword(const std::string& s, uint32_t* out) {
    if (s.size() < 7 || s.size() > 14 || strncasecmp(s.c_str(), "dword:", 6) != 0) return false;
    uint32_t v = 0;
    for (size_t i = 6; i < s.size(); ++i) {
        const char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

// The folder holding `path`, without its final slash; "" for a bare name or
// one in the root.
std::string parent_folder(const std::string& path) {
    std::string folder = path_folder(path);
    if (!folder.empty()) folder.pop_back();
    return folder;
}

// Made as the user's own place: every folder on the way the user's or root's,
// none that another user may replace.
bool make_dirs(const std::string& dir) {
    return dir.empty() || folder_walk_make(dir.c_str(), 0755, nullptr, WALK_OWN_PLACE);
}

// Why the settings may be neither read nor written at `path`: the walk's
// reason (a folder, link or file of another user on the way, one that others
// may write, ...), or nullptr when they may. A file or folder that is not
// there yet is no reason: the first save makes them.
const char* settings_place_problem(const std::string& path) {
    const char* why = nullptr;
    const int fd = folder_walk_open(path.c_str(), O_PATH, &why, WALK_OWN_PLACE);
    if (fd >= 0) ::close(fd);
    return why;
}

// The place that cfg_load found no place for the settings: said there once,
// and nothing is written there at the exit.
std::string g_refusedPlace;

}  // namespace

// The settings key and the one subkey open in it, over the settings file.
// Changes are written back (through a new file that replaces the old one) by
// Close, so a run that ends otherwise leaves the previous settings.
class CRegistryKey {
public:
    // `refused`: the place was refused, so nothing is read or written there.
    CRegistryKey(const std::string& path, bool refused) : m_path(path), m_refused(refused) { Load(); }
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    void Close() {
        if (m_dirty && !m_refused) Store();
        m_dirty = false;
        m_current = -1;
    }

    bool OpenSubKey(const char* name, bool create) {
        m_current = -1;
        for (size_t i = 0; i < m_sections.size(); ++i) {
            if (!same_name(m_sections[i].name, name)) continue;
            if (m_sections[i].deleted) {
                if (!create) return false;
                m_sections[i].deleted = false;
                m_sections[i].name = name;
                m_dirty = true;
            }
            m_current = int(i);
            return true;
        }
        if (!create) return false;
        m_sections.push_back({name, {}, false});
        m_current = int(m_sections.size() - 1);
        m_dirty = true;
        return true;
    }

    void CloseSubKey() { m_current = -1; }

    uint32_t ReadDword(const char* name, uint32_t defaultValue) const {
        const Value* v = Find(name);
        return v && v->isDword ? v->dword : defaultValue;
    }

    void WriteDword(const char* name, uint32_t value) {
        Value* v = Slot(name);
        if (!v) return;
        v->isDword = true;
        v->dword = value;
        v->text.clear();
    }

    // Copies the text into the buffer (terminated) when it exists and fits;
    // otherwise the buffer keeps its contents and the result is false.
    bool ReadString(const char* name, char* buffer, size_t size) const {
        const Value* v = Find(name);
        if (!v || v->isDword || size == 0 || v->text.size() >= size) return false;
        std::memcpy(buffer, v->text.c_str(), v->text.size() + 1);
        return true;
    }

    void WriteString(const char* name, const char* text) {
        Value* v = Slot(name);
        if (!v) return;
        v->isDword = false;
        v->dword = 0;
        v->text = text ? text : "";
    }

    void DeleteSubKey(const char* name) {
        for (size_t i = 0; i < m_sections.size(); ++i) {
            if (!same_name(m_sections[i].name, name)) continue;
            m_sections[i].values.clear();
            m_sections[i].deleted = true;
            if (m_current == int(i)) m_current = -1;
            m_dirty = true;
        }
    }

    // Names of the open subkey's values.
    std::vector<std::string> ValueNames() const {
        std::vector<std::string> names;
        if (m_current >= 0)
            for (const Value& v : m_sections[size_t(m_current)].values) names.push_back(v.name);
        return names;
    }

private:
    struct Value {
        std::string name;
        bool isDword;
        uint32_t dword;
        std::string text;
    };
    struct Section {
        std::string name;
        std::vector<Value> values;
        bool deleted;
    };

    const Value* Find(const char* name) const {
        if (m_current < 0) return nullptr;
        for (const Value& v : m_sections[size_t(m_current)].values)
            if (same_name(v.name, name)) return &v;
        return nullptr;
    }

    // The value of that name, made when missing; the spelling last written is kept.
    Value* Slot(const char* name) {
        if (m_current < 0) return nullptr;
        m_dirty = true;
        std::vector<Value>& values = m_sections[size_t(m_current)].values;
        for (Value& v : values)
            if (same_name(v.name, name)) {
                v.name = name;
                return &v;
            }
        values.push_back({name, true, 0, {}});
        return &values.back();
    }

    void Load() {
        const char* why = nullptr;
        FILE* f = m_refused ? nullptr : open_input_file(m_path.c_str(), "rb", &why, WALK_OWN_PLACE);
        if (!f) {
            if (m_refused) return;
            // No file is the first start; one that cannot be read is worth a word.
            if (::access(m_path.c_str(), F_OK) == 0)
                std::fprintf(stderr, "Orvex: the settings file %s %s; the defaults are used\n", m_path.c_str(), why);
            return;
        }
        std::string data;
        char chunk[4096];
        size_t n;
        while (data.size() < size_t(MAX_FILE_BYTES) && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
        std::fclose(f);
        if (data.size() > size_t(MAX_FILE_BYTES)) data.resize(size_t(MAX_FILE_BYTES));

        size_t pos = 0;
        while (pos < data.size()) {
            size_t end = data.find('\n', pos);
            if (end == std::string::npos) end = data.size();
            std::string line = data.substr(pos, end - pos);
            pos = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = trim(line);
            if (line.empty() || line[0] == ';' || line[0] == '#') continue;
            if (line[0] == '[') {
                const size_t close = line.find(']');
                m_current = -1;
                if (close == std::string::npos) continue;
                const std::string name = trim(line.substr(1, close - 1));
                if (!name.empty()) OpenSubKey(name.c_str(), true);
                continue;
            }
            if (m_current < 0) continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = trim(line.substr(0, eq));
            const std::string value = trim(line.substr(eq + 1));
            if (name.empty()) continue;
            uint32_t dword = 0;
            std::string text;
            if (parse_dword(value, &dword))
                WriteDword(name.c_str(), dword);
            else if (parse_string(value, &text))
                WriteString(name.c_str(), text.c_str());
        }
        m_current = -1;
        m_dirty = false;
    }

    void Store() {
        std::string out = "; Orvex settings\n";
        for (const Section& s : m_sections) {
            if (s.deleted) continue;
            out += "\n[" + s.name + "]\n";
            for (const Value& v : s.values) {
                out += v.name + "=";
                if (v.isDword) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "dword:%08X", v.dword);
                    out += hex;
                } else {
                    quote_string(v.text, &out);
                }
                out += "\n";
            }
        }
        make_dirs(parent_folder(m_path));
        // A link of the user's keeps pointing at the settings; a device of
        // theirs is written as it is.
        OutputFile file;
        const char* why = nullptr;
        bool ok = output_file_open(file, m_path.c_str(), OUTPUT_OWN_PLACE, &why);
        if (ok) ok = output_file_commit(file, std::fwrite(out.data(), 1, out.size(), file.file) == out.size(), &why);
        if (!ok)
            std::fprintf(stderr, "Orvex: the settings could not be written to %s%s%s\n", m_path.c_str(),
                         why ? ": " : "", why ? why : "");
    }

    std::string m_path;
    const bool m_refused;
    std::vector<Section> m_sections;
    int m_current = -1;
    bool m_dirty = false;
};

namespace {

// The numbers n < count of the "ROM%d" values of the open subkey, highest first.
std::vector<uint32_t> rom_numbers(const CRegistryKey& key, uint32_t count) {
    std::vector<uint32_t> numbers;
    for (const std::string& name : key.ValueNames()) {
        if (name.size() < 4 || name.size() > 13 || strncasecmp(name.c_str(), "ROM", 3) != 0) continue;
        if (name[3] == '0' && name.size() > 4) continue;
        uint64_t n = 0;
        bool digits = true;
        for (size_t i = 3; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') {
                digits = false;
                break;
            }
            n = n * 10 + uint64_t(name[i] - '0');
        }
        if (digits && n < count) numbers.push_back(uint32_t(n));
    }
    std::sort(numbers.begin(), numbers.end(), [](uint32_t a, uint32_t b) { return a > b; });
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

int32_t flag(uint32_t v) { return v ? 1 : 0; }

}  // namespace

void cfg_set_path(const char* path) {
    g_pathOverride = path ? path : "";
}

const char* cfg_path() {
    if (!g_pathOverride.empty()) {
        g_resolvedPath = g_pathOverride;
    } else if (const char* env = std::getenv("ORVEX_CONFIG"); env && *env) {
        g_resolvedPath = env;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        g_resolvedPath = std::string(xdg) + "/orvex/orvex.ini";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        g_resolvedPath = std::string(home) + "/.config/orvex/orvex.ini";
    } else {
        g_resolvedPath = "orvex.ini";
    }
    return g_resolvedPath.c_str();
}

void cfg_load() {
    const std::string path = cfg_path();
    const char* problem = settings_place_problem(path);
    g_refusedPlace = problem ? path : "";
    if (problem) {
        const std::string text = "Orvex neither reads nor writes its settings in " + path + ":\n" + problem +
                                 ".\nAnother user could have put settings there, or read those saved."
                                 "\nOrvex starts with the default settings, and quitting saves them nowhere.";
        host_message_box(g_versionText, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    CRegistryKey key(path, problem != nullptr);

    key.OpenSubKey("ROMS", false);
    const uint32_t count = key.ReadDword("Count", 0);
    std::vector<std::string> dropped;  // in the list's order
    for (const uint32_t n : rom_numbers(key, count)) {
        char name[24];
        char path[ROM_PATH_BUFFER] = "";
        std::snprintf(name, sizeof name, "ROM%u", n);
        if (!key.ReadString(name, path, sizeof path) || !path[0]) continue;
        const int32_t id = g_romList.Add(path);
        // Refused: dropped with its active flag, and said.
        if (id < 0) {
            dropped.insert(dropped.begin(), std::string("The ROM image ") + path +
                                                " is dropped from the ROM list: " + rom_last_error() + ".");
            continue;
        }
        std::snprintf(name, sizeof name, "Active%u", n);
        if (key.ReadDword(name, 0)) g_romList.SetActive(id);
    }
    key.CloseSubKey();
    if (!dropped.empty()) {
        std::string text;
        for (const std::string& line : dropped) text += (text.empty() ? "" : "\n") + line;
        host_message_box(g_versionText, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }

    key.OpenSubKey("Graphics", false);
    g_forceVBLSync = int32_t(key.ReadDword("ForceVBLSync", 0));
    g_frameSkip = int32_t(key.ReadDword("FrameSkip", 0));
    g_videoDevice = int32_t(key.ReadDword("VideoDevice", 0));
    g_videoAdapter = int32_t(key.ReadDword("VideoAdapter", 0));
    g_videoRefresh = int32_t(key.ReadDword("VideoRefresh", 0));
    g_bFullscreen = uint8_t(flag(key.ReadDword("bFullscreen", 0)));
    g_bAskFullscreen = uint8_t(flag(key.ReadDword("bAskFullscreen", 1)));
    g_bConfirmQuit = int32_t(key.ReadDword("bConfirmQuit", 1));
    key.ReadDword("nCurrentSlot", 0);
    g_nCurrentSlot = -1;
    key.CloseSubKey();

    key.OpenSubKey("Machine", false);
    g_ramSizeIndex = key.ReadDword("RAMSize", 2);
    g_fastDisk = int32_t(key.ReadDword("FastDisk", 0));
    g_ymSound = int32_t(key.ReadDword("YMSound", 1));
    g_bDacSound = int32_t(key.ReadDword("bDacSound", 1));
    g_bLowPass = int32_t(key.ReadDword("bLowPass", 1));
    g_bProfile = int32_t(key.ReadDword("bProfile", 0));
    g_bSoundDebug = int32_t(key.ReadDword("bSoundDebug", 0));
    g_diskSound = int32_t(key.ReadDword("DiskSound", 1));
    g_machineType = key.ReadDword("Machine", 0);
    g_bDontShow = int32_t(key.ReadDword("bDontShow", 0));
    g_bDefautMemRun = int32_t(key.ReadDword("bDefautMemRun", 1));
    g_bUseJoystick = int32_t(key.ReadDword("bUseJoystick", 0));
    g_bArrowForJoystick = int32_t(key.ReadDword("bArrowForJoystick", 1));
    g_bUseTexture = flag(key.ReadDword("bUseTexture", 0));
    g_bUseTextureFiltering = uint8_t(flag(key.ReadDword("bUseTextureFiltering", 0)));
    g_softwareMode = int32_t(key.ReadDword("g_softwareMode", 1));
    g_ramSizeIndex &= 3;
    key.CloseSubKey();

    key.OpenSubKey("Disks", false);
    key.ReadString("DriveA", g_driveAPath, sizeof g_driveAPath);
    key.ReadString("DriveB", g_driveBPath, sizeof g_driveBPath);
    key.ReadString("Directory", g_directory, sizeof g_directory);
    g_autoInsertDiskA = int32_t(key.ReadDword("AutoInsertDiskA", 1));
    g_floppyAProtected = int32_t(key.ReadDword("FloppyAProtected", 0));
    key.CloseSubKey();
    key.Close();
}

void cfg_save() {
    // Where the load found no place for them, or the save finds none now.
    const std::string path = cfg_path();
    const char* problem = settings_place_problem(path);
    if (problem && path != g_refusedPlace)
        std::fprintf(stderr, "Orvex: the settings are not written to %s: %s\n", path.c_str(), problem);
    CRegistryKey key(path, problem != nullptr || path == g_refusedPlace);

    key.DeleteSubKey("ROMS");
    key.OpenSubKey("ROMS", true);
    const int32_t count = g_romList.GetCount();
    key.WriteDword("Count", uint32_t(count));
    for (int32_t n = count - 1; n >= 0; --n) {
        const int32_t id = g_romList.GetIdAt(n);
        if (id < 0) continue;
        char name[24];
        const char* path = g_romList.GetPath(id);
        std::snprintf(name, sizeof name, "ROM%d", n);
        key.WriteString(name, path ? path : "");
        std::snprintf(name, sizeof name, "Active%d", n);
        key.WriteDword(name, uint32_t(g_romList.IsActive(id)));
    }
    key.CloseSubKey();

    key.OpenSubKey("Graphics", true);
    key.WriteDword("ForceVBLSync", uint32_t(g_forceVBLSync));
    key.WriteDword("FrameSkip", uint32_t(g_frameSkip));
    key.WriteDword("VideoDevice", uint32_t(g_videoDevice));
    key.WriteDword("VideoAdapter", uint32_t(g_videoAdapter));
    key.WriteDword("VideoRefresh", uint32_t(g_videoRefresh));
    key.WriteDword("bFullscreen", uint32_t(flag(g_bFullscreen)));
    key.WriteDword("bAskFullscreen", uint32_t(flag(g_bAskFullscreen)));
    key.WriteDword("bConfirmQuit", uint32_t(g_bConfirmQuit));
    key.WriteDword("nCurrentSlot", uint32_t(g_nCurrentSlot));
    key.CloseSubKey();

    key.OpenSubKey("Machine", true);
    key.WriteDword("RAMSize", g_ramSizeIndex);
    key.WriteDword("FastDisk", uint32_t(g_fastDisk));
    key.WriteDword("YMSound", uint32_t(g_ymSound));
    key.WriteDword("bDACSound", uint32_t(g_bDacSound));
    key.WriteDword("bLowPass", uint32_t(g_bLowPass));
    key.WriteDword("bProfile", uint32_t(g_bProfile));
    key.WriteDword("bSoundDebug", uint32_t(g_bSoundDebug));
    key.WriteDword("bUseJoystick", uint32_t(g_bUseJoystick));
    key.WriteDword("bArrowForJoystick", uint32_t(g_bArrowForJoystick));
    key.WriteDword("bUseTexture", uint32_t(g_bUseTexture));
    key.WriteDword("bUseTextureFiltering", uint32_t(flag(g_bUseTextureFiltering)));
    key.WriteDword("g_softwareMode", uint32_t(g_softwareMode));
    key.WriteDword("bDontShow", uint32_t(g_bDontShow));
    key.WriteDword("DiskSound", uint32_t(g_diskSound));
    key.WriteDword("Machine", g_machineType);
    key.WriteDword("bDefautMemRun", uint32_t(g_bDefautMemRun));
    key.CloseSubKey();

    key.OpenSubKey("Disks", true);
    key.WriteString("DriveA", g_driveAPath);
    key.WriteString("DriveB", g_driveBPath);
    key.WriteString("Directory", g_directory);
    key.WriteDword("AutoInsertDiskA", uint32_t(g_autoInsertDiskA));
    key.WriteDword("FloppyAProtected", uint32_t(g_floppyAProtected));
    key.CloseSubKey();
    key.Close();
}
