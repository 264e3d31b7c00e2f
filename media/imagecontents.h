// Image contents: the directory of a disk or tape image read into a small
// list without attaching it (file dialogs show it; autostart picks the n-th
// program by number), and rendered as text.
#pragma once

#include "core/types.h"

struct ImageContentsFile {
    BYTE name[17];  // 16 bytes as stored ($A0 filler included), then 0
    BYTE type[6];   // " PRG " form: closed flag, type name, locked flag, then 0
    int size;       // blocks
    ImageContentsFile *next, *prev;
};

struct ImageContents {
    BYTE name[17];  // disk or tape name as stored, then 0
    BYTE id[6];     // disk: ID, $A0, DOS type, then 0; tape: empty
    int blocks_free;  // -1 for a tape
    ImageContentsFile *file_list;
};

constexpr int IMAGE_CONTENTS_STRING_PETSCII = 0;
constexpr int IMAGE_CONTENTS_STRING_ASCII = 1;

ImageContents *image_contents_new();
void image_contents_destroy(ImageContents *contents);
// A new record owned by the caller, or null when the image cannot be read,
// a directory block cannot be read or the directory loops.
ImageContents *image_contents_read_disk(const char *path);
// A new record, or null when the file is no T64 image.
ImageContents *image_contents_read_tape(const char *path);
// A new text owned by the caller (free()). Mode 0 keeps PETSCII, 1 converts
// the whole text to ASCII.
char *image_contents_to_string(const ImageContents *contents, int mode);
// A new copy of the stored 16-byte name of file n (1 = first), or null.
char *image_contents_disk_filename_by_number(const char *path, int n);
char *image_contents_tape_filename_by_number(const char *path, int n);
