// What happens to a changed disk in drive A before anything drops it (eject,
// another insert, a snapshot load, quit): the user decides, here only.
#pragma once

// Saves a changed disk without asking (orvex-run --save-disk), and names the
// file it went to when that is not the disk's own. Otherwise the user is
// asked, the question naming the file; without a display the answer is No, so
// a run without a user never changes its input files.
extern bool g_diskSaveAlways;

// Call before drive A's image is dropped. An unchanged disk goes at once. A
// changed one: "The disk in drive A was changed. Save the changes to FILE?"
// Yes saves it (CDiskDrive::SaveTarget), No lets it go, Cancel (offered when
// `canCancel`) keeps it. True when the caller may drop the image; false when
// it must keep it: the user cancelled, or the save failed (the reason is shown).
bool disk_confirm_drop(bool canCancel);
