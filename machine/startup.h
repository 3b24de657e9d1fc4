// Start-up and shutdown.
#pragma once

#include <string>

struct HostBackend;

// The single-instance lock file at `path`, created when missing, opened
// without following a link and only when it is a regular file of ours: in a
// shared folder anybody may have put something under its name. -1 otherwise.
int open_instance_lock_file(const std::string& path);

// Allocates the memory block, builds the region lists and the opcode table,
// registers the snapshot chunks and starts the scheduler's cells; no TOS is
// loaded after it. False when the memory block cannot be allocated.
bool machine_init();
// The wires between chips that do not call each other: the RESET
// instruction's line to the I/O reset, DMA sound's lazy lines to the MFP's
// catch-up, the YM2149's port A to the floppy controller's drive selects.
// machine_init connects them; a test that builds part of a machine may too.
void machine_connect_chips();
// Inserts drive A (the default disk when that fails), loads the active TOS
// (the default ROM when none is active) and the active cartridge.
void machine_load_media();
// The TOS image start-up boots: the one the ROM list marks, else the default ROM.
std::string machine_listed_tos();
// Empties the logs, resets DMA sound and resets the machine cold.
void machine_power_on();
// Makes the working folder's own folders (shot, sound, MemoryShot) where
// they are missing, only where the working folder is the user's own (see
// WALK_OWN_PLACE).
void machine_make_folders();
// Loads the machine saved at the last quit: the snapshot page's picture and
// page, the machine running when the settings say so. A file that is there
// and refused (its TOS cannot be used, it is root's file and not the user's,
// ...) leaves the machine as it was and is said, naming the file and why;
// false then, and when there is none. A place that is not the user's own
// (another user's folder or link on the way, a folder others may write, ...)
// is said too, and nothing there is read, moved or, at quit, written.
bool machine_resume(const char* path);
// The quit's save of the machine to `path`, unless the resume said it would
// save none. True when it saved; a save that fails is said, naming the file,
// its working folder and why.
bool machine_save_at_quit(const char* path);
// Notes the working folder as it is now, as start-up does first: what the
// resume and the quit's save say name it so, also once it has been removed.
void machine_note_working_folder();
// The working folder's path, as what Orvex says names it: as noted at start
// when it has been removed since.
std::string machine_working_folder();
void machine_shutdown();

// The whole program: start-up, the main loop until the window closes, shutdown.
int orvex_main(int argc, char** argv, const HostBackend* backend);
