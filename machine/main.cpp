// The program: the emulator in its window.
#include "host/host.h"
#include "machine/startup.h"

int main(int argc, char** argv) { return orvex_main(argc, argv, &g_sdlBackend); }
