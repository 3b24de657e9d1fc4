// Placeholder of the on-screen messages and profiler until they are built.
#include "ui/osd.h"
#include "ui/profiler.h"

CProfileTimer g_profTotal;
CProfileTimer g_profGraphics;
CProfileTimer g_profSound;

void CProfileTimer::Start() {}
void CProfileTimer::Stop() {}
void prof_calibrate() {}

int osd_add(const char*, int32_t, int) { return 0; }
void osd_set_text(int, const char*) {}
void osd_remove(int) {}
void osd_draw(uint16_t*, int) {}
