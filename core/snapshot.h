// Snapshot files: a header and a sequence of named, versioned modules.
#pragma once

#include <cstdio>

#include "core/types.h"

constexpr int SNAPSHOT_MACHINE_NAME_LEN = 16;
constexpr int SNAPSHOT_MODULE_NAME_LEN = 16;

struct Snapshot;
struct SnapshotModule;

Snapshot *snapshot_create(const char *path, BYTE major, BYTE minor, const char *machine_name);
// Null when the file does not open, is no snapshot, is cut short or is of
// another machine; the log says which.
Snapshot *snapshot_open(const char *path, BYTE *major, BYTE *minor, const char *machine_name);
// 1 when the file opens and begins as a snapshot does, else 0; quiet, for a
// caller that tries a file as one kind after another.
int snapshot_is_snapshot_file(const char *path);
// Writing: 0 once the new file has replaced any old one; -1 when any write
// failed, and the old file is then left as it was.
int snapshot_close(Snapshot *s);
// Gives up a snapshot being written (the old file stays) or closes one read.
void snapshot_abort(Snapshot *s);
// Before a snapshot read changes anything: every module must lie whole
// inside the file and each name of the null-terminated list required must
// be there. 0, or -1 with the reason logged (path names the file in it).
int snapshot_check(Snapshot *s, const char *path, const char *const *required);

SnapshotModule *snapshot_module_create(Snapshot *s, const char *name, BYTE major, BYTE minor);
SnapshotModule *snapshot_module_open(Snapshot *s, const char *name, BYTE *major, BYTE *minor);
int snapshot_module_close(SnapshotModule *m);

int snapshot_module_write_byte(SnapshotModule *m, BYTE data);
int snapshot_module_write_word(SnapshotModule *m, WORD data);
int snapshot_module_write_dword(SnapshotModule *m, DWORD data);
int snapshot_module_write_byte_array(SnapshotModule *m, const BYTE *data, unsigned int num);
int snapshot_module_write_string(SnapshotModule *m, const char *s);
int snapshot_module_write_padded_string(SnapshotModule *m, const char *s, BYTE pad, int len);

int snapshot_module_read_byte(SnapshotModule *m, BYTE *value);
int snapshot_module_read_word(SnapshotModule *m, WORD *value);
int snapshot_module_read_dword(SnapshotModule *m, DWORD *value);
int snapshot_module_read_byte_array(SnapshotModule *m, BYTE *value, unsigned int num);
int snapshot_module_read_string(SnapshotModule *m, char **s);

// File-level helpers (little-endian) on a plain open file.
int snapshot_file_write_byte(FILE *f, BYTE data);
int snapshot_file_write_word(FILE *f, WORD data);
int snapshot_file_write_dword(FILE *f, DWORD data);
int snapshot_file_write_byte_array(FILE *f, const BYTE *data, unsigned int num);
int snapshot_file_write_string(FILE *f, const char *s);
int snapshot_file_write_padded_string(FILE *f, const char *s, BYTE pad, int len);
int snapshot_file_read_byte(FILE *f, BYTE *value);
int snapshot_file_read_word(FILE *f, WORD *value);
int snapshot_file_read_dword(FILE *f, DWORD *value);
int snapshot_file_read_byte_array(FILE *f, BYTE *value, unsigned int num);
int snapshot_file_read_string(FILE *f, char **s);
