// Every setting the settings file holds, the RAM size and the page last shown
// among them, kept when the scope begins and put back when it ends: a test
// that loads, scrambles or changes them leaves the tests after it the values
// they found.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/memory.h"
#include "ui/settings.h"

class KeptSettings {
public:
    KeptSettings() {
        for (const Cell& c : cells()) {
            const auto* bytes = static_cast<const uint8_t*>(c.at);
            m_kept.insert(m_kept.end(), bytes, bytes + c.size);
        }
    }
    ~KeptSettings() {
        const uint8_t* from = m_kept.data();
        for (const Cell& c : cells()) {
            std::memcpy(c.at, from, c.size);
            from += c.size;
        }
    }
    KeptSettings(const KeptSettings&) = delete;
    KeptSettings& operator=(const KeptSettings&) = delete;

private:
    struct Cell {
        void* at;
        size_t size;
    };
    template <class T>
    static Cell cell(T& setting) {
        return {&setting, sizeof setting};
    }
    static const std::vector<Cell>& cells() {
        static const std::vector<Cell> list = {
            cell(g_forceVBLSync),    cell(g_frameSkip),        cell(g_videoDevice),      cell(g_videoAdapter),
            cell(g_videoRefresh),    cell(g_bFullscreen),      cell(g_bAskFullscreen),   cell(g_bConfirmQuit),
            cell(g_nCurrentSlot),    cell(g_ramSizeIndex),     cell(g_fastDisk),         cell(g_ymSound),
            cell(g_bDacSound),       cell(g_bLowPass),         cell(g_bProfile),         cell(g_bSoundDebug),
            cell(g_diskSound),       cell(g_machineType),      cell(g_bDontShow),        cell(g_bDefautMemRun),
            cell(g_bUseJoystick),    cell(g_bArrowForJoystick), cell(g_bUseTexture),     cell(g_bUseTextureFiltering),
            cell(g_softwareMode),    cell(g_driveAPath),       cell(g_driveBPath),       cell(g_directory),
            cell(g_autoInsertDiskA), cell(g_floppyAProtected), cell(g_lastPage),
        };
        return list;
    }
    std::vector<uint8_t> m_kept;
};
