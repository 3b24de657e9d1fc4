// The machine's own snapshot chunks and the registration of all ten.
#pragma once

struct SnapshotFile;

// MAIN's load sets the machine type and notes the disk and TOS paths and what
// the disk and the TOS held. Once the whole file has loaded, its check reads
// the TOS image and refuses the load when the file cannot be used or holds
// another image, and the ROM in place is not the image saved; its commit
// inserts the disk (as the disk the machine had when its file holds just
// that, else as a new one), puts the TOS in place, and says what could not be
// used. A snapshot of a machine with no TOS leaves the ROM list's mark alone.
bool machine_load_chunk_main(SnapshotFile& file);
bool machine_save_chunk_main(SnapshotFile& file);
const char* machine_verify_chunk_main();
const char* machine_commit_chunk_main();
// Set by a caller that has asked about drive A's changed disk before the load:
// the commit then lets the disk go without asking a second time.
extern bool g_mainDiskDropAgreed;
bool machine_load_chunk_68k(SnapshotFile& file);
bool machine_save_chunk_68k(SnapshotFile& file);
bool machine_load_chunk_mfp(SnapshotFile& file);
bool machine_save_chunk_mfp(SnapshotFile& file);
// An older chunk's request already accepted goes back to pending.
const char* machine_commit_chunk_mfp();
bool machine_load_chunk_snd(SnapshotFile& file);
bool machine_save_chunk_snd(SnapshotFile& file);
const char* machine_commit_chunk_snd();
bool machine_load_chunk_ram(SnapshotFile& file);
bool machine_save_chunk_ram(SnapshotFile& file);
// Sets up the frame's screen copy and screen-write window from the loaded state.
const char* machine_commit_chunk_ram();

// Registers MAIN, 68K!, MFP!, "IT! ", FDC!, SHFT, KEYB, SND!, RAM!, SHOT in this order.
void machine_register_chunks();
