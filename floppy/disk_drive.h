// The disk-image class and drive A.
#pragma once

#include <cstdint>

class CDiskDrive {
public:
    // Ejects the loaded image, then loads the image at path (at least 2
    // characters); true when an image was loaded.
    bool Insert(const char* path);
    void Eject();
    bool IsLoaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

extern CDiskDrive g_driveA;
