// Transparent access to packed files: zfile_fopen unpacks gzip and bzip2
// files and the first usable member of zip, lha and tar archives (and, when
// their converters are installed, zipcode sets, lynx files and tzx tapes)
// into a private temporary file and opens that; zfile_fclose packs a gzip or
// bzip2 file again when it was opened for writing and removes the temporary.
#pragma once

#include <cstdio>

#include "core/types.h"

enum ZFileCompression {
    ZFILE_COMPRESSION_NONE = 0,
    ZFILE_COMPRESSION_GZIP = 1,
    ZFILE_COMPRESSION_BZIP2 = 2,
    ZFILE_COMPRESSION_ARCHIVE = 3,
    ZFILE_COMPRESSION_ZIPCODE = 4,
    ZFILE_COMPRESSION_LYNX = 5,
    ZFILE_COMPRESSION_TZX = 6,
};

// Close actions: delete the file itself when it is closed.
constexpr int ZFILE_CLOSE_ACTION_NONE = 0;
constexpr int ZFILE_CLOSE_ACTION_DEL = 1;
constexpr int ZFILE_CLOSE_ACTION_REQUEST = 2;

// Unpacked data larger than this is refused (null, errno EFBIG): far above
// the largest image the program reads (a 16 MB RAM expansion image), far
// below what would fill the temporary folder.
constexpr long ZFILE_UNPACK_LIMIT = 64L << 20;

// 0 when path is a plain file or is not there (the open then says why);
// else -1, errno EISDIR for a folder and ESPIPE for anything else (a pipe,
// socket or device), refused before an open that could block or never end.
int zfile_check_plain(const char *path);
FILE *zfile_fopen(const char *path, const char *mode);
int zfile_fclose(FILE *f);
// The ZFileCompression of a stream opened by zfile_fopen: NONE when the file
// was opened as it is (or the stream is not one of ours).
int zfile_stream_compression(FILE *f);
int zfile_close_action(const char *path, int action, const char *text);

// Unpacks path into a new temporary file (its name in *tmp_name, owned by
// the caller, who removes it with zfile_remove_temporary). Returns the
// compression type, 0 when the file is not packed. With test_only, archives,
// zipcode sets and lynx files answer with an empty name (they cannot be
// opened for writing); gzip, bzip2 and tzx files are unpacked as usual, and
// of those only gzip and bzip2 can be packed again.
int zfile_try_uncompress(const char *path, char **tmp_name, int test_only);
int zfile_compress(const char *tmp_name, const char *file_name, int type);

// Decodes one sector of a zipcode part; 0 on success, 1 on failure.
int zfile_zipcode_read_sector(FILE *f, int track, int *sector, BYTE *buf);

// A new empty temporary file under $TMPDIR (or /tmp), made with mkstemp and
// registered for removal by zfile_shutdown. Its heap name (the caller frees
// it), or null.
char *zfile_make_temporary();
// Deletes a temporary made by zfile_make_temporary and forgets it.
int zfile_remove_temporary(const char *name);
// Deletes every temporary still registered. The exit handler calls it last,
// after the images are detached and packed again.
void zfile_shutdown();
