// T64 tape archives: a 64-byte header, a table of 32-byte directory records
// and the files' bytes at the offsets the records give. Read only.
#pragma once

#include <cstdio>

#include "core/types.h"

struct T64Header {
    BYTE description[32];
    WORD version;
    WORD num_entries;  // the table's size; 0 in the file is taken as 1
    WORD num_used;     // never more than num_entries in an open image
    BYTE tape_name[24];
};

struct T64FileRecord {
    BYTE entry_type;  // 1: a file; others are skipped
    BYTE cbm_type;
    WORD start_addr;
    WORD end_addr;  // one past the last byte; the length wraps modulo 64 KB
    DWORD contents;  // offset of the data in the image
    BYTE cbm_name[16];
};

struct T64Image {
    char *path;
    FILE *fd;
    T64Header header;
    T64FileRecord *file_records;  // header.num_entries records
    int current_file_number;      // -1: none
    int current_file_seek_position;
};

// The image, or null (no message) when the file is missing, short or no T64.
T64Image *t64_open(const char *path);
// 1 when the bytes begin with one of the T64 description texts.
int t64_has_magic(const BYTE *start, size_t length);
int t64_close(T64Image *t64);
int t64_seek_to_file(T64Image *t64, int file_number);
// The next record of entry type 1 after the current one; with wrap the
// search goes on once from the first record. The new index or -1.
int t64_seek_to_next_file(T64Image *t64, int allow_rewind);
T64FileRecord *t64_get_current_file_record(T64Image *t64);
// Up to size bytes of the current file, never past its length nor past the
// end of the image file; -1 when nothing is left or no file is current.
int t64_read(T64Image *t64, BYTE *buf, size_t size);
// (end - start) modulo 64 KB.
int t64_file_record_length(const T64FileRecord *rec);
