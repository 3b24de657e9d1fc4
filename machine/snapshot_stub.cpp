/*
 * Snapshot calls without effect: writes are dropped, number reads give 0, and byte reads report
 * success but leave the buffer untouched.
 */
#include "machine/snapshot.h"
void snap_write_u32(SnapshotFile&, uint32_t) {}
uint32_t snap_read_u32(SnapshotFile&) { return 0; }
void snap_write_bytes(SnapshotFile&, const void*, uint32_t) {}
bool snap_read_bytes(SnapshotFile&, void*, uint32_t) { return true; }
