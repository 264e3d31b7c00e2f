// Disk, file and recording commands: sector reads and writes on the image
// attached to unit 8, DOS commands to unit 8, loading and saving memory,
// machine snapshots, and recording command lines for later playback.
// Relative file names are taken from the monitor's own directory. A load
// stores at most 64 KB, so a huge file (or a device that never ends) cannot
// keep the emulator loading.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/platform.h"
#include "core/util.h"
#include "machine/machine.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"

static const long MON_LOAD_LIMIT = 0x10000;

static DiskImage *mon_unit8_image()
{
    Vdrive *vdrive = attach_get_vdrive(8);
    return vdrive ? vdrive->image : nullptr;
}

void mon_block_cmd(int write, int track, int sector, unsigned int addr)
{
    mon_evaluate_default_addr(&addr);
    DiskImage *image = mon_unit8_image();
    if (image == nullptr) {
        mon_out("No disk attached\n");
        return;
    }
    int space = mon_addr_space(addr);
    WORD loc = mon_addr_location(addr);
    BYTE buf[256];
    if (!write) {
        memset(buf, 0, sizeof(buf));
        int rc = disk_image_read_sector(image, buf, track, sector);
        // The image refuses a track or sector it does not have (and a
        // missing image) without reading; errors recorded for a sector
        // still come with its data.
        if (rc < 0 || rc == CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR || rc == CBMDOS_IPE_NOT_READY) {
            mon_out("Error reading track %d sector %d\n", track, sector);
            return;
        }
        if (!mon_is_valid_addr(addr)) {
            for (int line = 0; line < 16 && !mon_state.stop_output; line++) {
                mon_out(">%04x", line * 16);
                for (int i = 0; i < 16; i++) {
                    if (i % 4 == 0)
                        mon_out(" ");
                    mon_out(" %02x", buf[line * 16 + i]);
                }
                mon_out("\n");
            }
            return;
        }
        for (int i = 0; i < 256; i++)
            mon_set_mem_val(space, (WORD)(loc + i), buf[i]);
        mon_out("Read track %d sector %d into address $%04x\n", track, sector, loc);
        return;
    }
    for (int i = 0; i < 256; i++)
        buf[i] = mon_get_mem_val(space, (WORD)(loc + i));
    if (disk_image_write_sector(image, buf, track, sector) != 0) {
        mon_out("Error writing track %d sector %d\n", track, sector);
        return;
    }
    mon_out("Write data from address $%04x to track %d sector %d\n", loc, track, sector);
}

void mon_execute_disk_command(const char *text)
{
    Vdrive *vdrive = attach_get_vdrive(8);
    if (vdrive == nullptr) {
        mon_out("No disk attached\n");
        return;
    }
    while (*text == ' ')
        text++;
    vdrive_command_execute(vdrive, (const BYTE *)text, (int)strlen(text));
    // The drive's answer on its command channel, up to its carriage return.
    const VdriveChannel *status = &vdrive->channels[15];
    if (status->buffer == nullptr)
        return;
    int n = 0;
    while (n < 255 && n <= status->length && status->buffer[n] != '\r')
        n++;
    mon_out("%.*s\n", n, (const char *)status->buffer);
}

void mon_load_file(const char *filename, unsigned int addr, int raw)
{
    char *path = mon_resolve_path(filename);
    FILE *f = platform_sys.fopen(path, "rb");
    free(path);
    if (f == nullptr) {
        mon_out("Loading %s failed.\n", filename);
        return;
    }
    BYTE header[2] = {0, 0};
    // A directory opens as a file, but its first read fails.
    int first = raw ? fgetc(f) : 0;
    if (raw ? first == EOF && ferror(f) : fread(header, 1, 2, f) != 2) {
        mon_out("Loading %s failed.\n", filename);
        platform_sys.fclose(f);
        return;
    }
    if (raw && first != EOF)
        ungetc(first, f);
    int space;
    WORD start;
    if (mon_is_valid_addr(addr)) {
        mon_evaluate_default_addr(&addr);
        space = mon_addr_space(addr);
        start = mon_addr_location(addr);
    } else if (raw) {
        mon_out("No LOAD address given.\n");
        platform_sys.fclose(f);
        return;
    } else {
        space = e_comp_space;
        if (header[0] == 1)
            mem_get_basic_text(&start, nullptr);
        else
            start = (WORD)(header[0] | header[1] << 8);
    }
    mon_out("Loading %s", filename);
    mon_out(" from %04X\n", start);
    long count = 0;
    int c;
    while (count < MON_LOAD_LIMIT && (c = fgetc(f)) != EOF) {
        mon_set_mem_val(space, (WORD)(start + count), (BYTE)c);
        count++;
    }
    if (ferror(f)) {
        mon_out("Loading %s failed.\n", filename);
        platform_sys.fclose(f);
        return;
    }
    mon_out("%x bytes\n", (unsigned int)count);
    // The pointers are the computer's: a drive's memory holds no program
    // of its BASIC.
    if (!raw && space == e_comp_space)
        mem_set_basic_text(start, (WORD)(start + count));
    platform_sys.fclose(f);
}

FILE *mon_save_open(const char *path, char **temp)
{
    *temp = nullptr;
    struct stat st;
    // A device or pipe is written to, never renamed over; a file that may
    // not be written stays as it is.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, W_OK) == 0) {
        FILE *f = platform_replace_open(path, "wb", temp);
        if (f != nullptr)
            return f;
        // No temporary beside it (a directory that may not be written):
        // in place, as the file itself may be.
    }
    return platform_sys.fopen(path, "wb");
}

int mon_save_close(FILE *f, char **temp, const char *path, int ok)
{
    if (*temp != nullptr)
        return platform_replace_commit(f, temp, path, ok);
    int closed = platform_sys.fclose(f);
    return ok && closed == 0 ? 0 : -1;
}

void mon_save_file(const char *filename, unsigned int start, unsigned int end, int raw)
{
    long len = mon_evaluate_address_range(&start, &end, 1, 0xffff);
    if (len < 0) {
        mon_out("Invalid range.\n");
        return;
    }
    if (mon_addr_location(end) < mon_addr_location(start)) {
        mon_out("Start address must be below end address.\n");
        return;
    }
    char *path = mon_resolve_path(filename);
    char *temp;
    FILE *f = mon_save_open(path, &temp);
    if (f == nullptr) {
        free(path);
        mon_out("Saving for `%s' failed.\n", filename);
        return;
    }
    printf("Saving file `%s'...\n", filename);
    fflush(stdout);
    int space = mon_addr_space(start);
    WORD from = mon_addr_location(start);
    bool ok = true;
    if (!raw) {
        BYTE header[2] = {(BYTE)(from & 0xff), (BYTE)(from >> 8)};
        ok = platform_sys.fwrite(header, 1, 2, f) == 2;
    }
    for (long i = 0; ok && i < len; i++) {
        BYTE b = mon_get_mem_val(space, (WORD)(from + i));
        ok = platform_sys.fwrite(&b, 1, 1, f) == 1;
    }
    if (mon_save_close(f, &temp, path, ok) < 0)
        mon_out("Saving for `%s' failed.\n", filename);
    free(path);
}

void mon_verify_file(const char *filename, unsigned int addr)
{
    mon_evaluate_default_addr(&addr);
    mon_out("Verify file %s at address $%04x\n", filename, mon_addr_location(addr));
}

void mon_record_commands(const char *filename)
{
    if (mon_state.recording) {
        mon_out("Recording already in progress. Use 'stop' to end recording.\n");
        return;
    }
    char *path = mon_resolve_path(filename);
    FILE *f = platform_sys.fopen(path, "w");
    free(path);
    if (f == nullptr) {
        mon_out("Cannot create `%s': %s.\n", filename, strerror(errno));
        return;
    }
    setvbuf(f, nullptr, _IONBF, 0);
    mon_state.recording = f;
    util_replace_string(&mon_state.recording_name, filename);
}

void mon_end_recording()
{
    if (mon_state.recording == nullptr) {
        mon_out("No file is currently being recorded.\n");
        return;
    }
    platform_sys.fclose(mon_state.recording);
    mon_state.recording = nullptr;
    mon_out("Closed file %s.\n", mon_state.recording_name ? mon_state.recording_name : "");
}

// A failure is said here too: the reason goes to the log, which the
// monitor window does not show.
void mon_dump(const char *filename)
{
    char *path = mon_resolve_path(filename);
    if (machine_write_snapshot(path, 0, 0) < 0)
        mon_out("Cannot save snapshot file `%s'.\n", path);
    free(path);
}

void mon_undump(const char *filename)
{
    char *path = mon_resolve_path(filename);
    if (machine_read_snapshot(path) < 0)
        mon_out("Cannot load snapshot file `%s'.\n", path);
    free(path);
}
