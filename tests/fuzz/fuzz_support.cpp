// Shared pieces of the fuzz targets: the private temporary folder, input
// files, the scratch log, and the whole program started once with stand-in
// ROM images so targets can load files into a running machine.
//
// The machine runs through the real main CPU loop, which never returns: a
// frame observer counts frames and leaves the loop with longjmp. Nothing on
// the loop's stack owns resources, and the next run starts with a reset.
#include "fuzz_support.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"
#include "app/main.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "ui/ui.h"

namespace {

std::string temp_dir;
FILE *scratch_log = nullptr;
// Runs on for the whole process: fuzz_log_begin clears complaints for each input but leaves this
// total alone.
int silent_refusals = 0;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void remove_temp_dir()
{
    // FTW_DEPTH hands over a folder's contents before the folder itself, since remove() only
    // deletes empty folders. FTW_PHYS keeps the walk from following symbolic links out of the
    // tree.
    if (!temp_dir.empty())
        nftw(temp_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_or_die(const std::string &path, const FuzzBytes &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    // An empty file skips fwrite and is still created. The result of fclose counts too, because
    // buffered bytes may fail to reach the disk only then.
    if (f == nullptr || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        || fclose(f) != 0) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
}

}  // namespace

const std::string &fuzz_temp_dir()
{
    // Made on the first call and kept, so a later change of TMPDIR, as in fuzz_private_tmpdir,
    // does not move it.
    if (temp_dir.empty()) {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orba-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            perror("fuzz: mkdtemp");
            abort();
        }
        temp_dir = buf.data();
        // Handlers set with atexit do not run on abort(), so the folder and the input in it
        // outlast a failed check.
        atexit(remove_temp_dir);
    }
    return temp_dir;
}

std::string fuzz_private_tmpdir()
{
    std::string dir = fuzz_temp_dir() + "/tmp";
    mkdir(dir.c_str(), 0777);
    setenv("TMPDIR", dir.c_str(), 1);
    return dir;
}

int fuzz_count_entries(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return 0;
    int n = 0;
    // Skips "." and "..", and with them every other name that starts with a dot.
    while (struct dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

void fuzz_check_no_temporary(const std::string &dir)
{
    if (fuzz_count_entries(dir) != 0) {
        fprintf(stderr, "fuzz: zfile left a temporary in %s\n", dir.c_str());
        abort();
    }
}

std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_temp_dir() + "/" + name;
    write_or_die(path, FuzzBytes(data, data + size));
    return path;
}

FuzzBytes fuzz_read_file(const std::string &path)
{
    FuzzBytes bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

void fuzz_check_unchanged(const std::string &path, const uint8_t *data, size_t size)
{
    FuzzBytes now = fuzz_read_file(path);
    // The size test keeps memcmp away from the pointers of an empty input, which may be null.
    if (now.size() != size || (size > 0 && memcmp(now.data(), data, size) != 0)) {
        fprintf(stderr, "fuzz: the input file %s was changed (%zu bytes, now %zu)\n", path.c_str(),
                size, now.size());
        abort();
    }
}

void fuzz_save_seed(const std::string &dir, const std::string &name, const FuzzBytes &bytes)
{
    // The result is ignored because the folder usually exists already; if it cannot be made,
    // write_or_die aborts on the file.
    mkdir(dir.c_str(), 0777);
    write_or_die(dir + "/" + name, bytes);
}

void fuzz_save_variants(const std::string &dir, const std::string &name, const FuzzBytes &bytes,
                        const std::vector<FuzzField> &fields)
{
    fuzz_save_seed(dir, name, bytes);
    fuzz_save_seed(dir, name + "-half", FuzzBytes(bytes.begin(), bytes.begin() + (long)bytes.size() / 2));
    if (!bytes.empty())
        fuzz_save_seed(dir, name + "-short", FuzzBytes(bytes.begin(), bytes.end() - 1));
    FuzzBytes big = bytes;
    // Appends 64 KiB of a pattern (3, 10, 17, ...) that takes all 256 byte values before it
    // repeats, as 7 is odd.
    for (int i = 0; i < 65536; i++)
        big.push_back((uint8_t)(i * 7 + 3));
    fuzz_save_seed(dir, name + "-oversized", big);
    for (const FuzzField &f : fields) {
        if (f.offset + f.length > bytes.size())
            continue;
        // Each field gives up to two seeds, one filled with $FF and one with zeros. For a field at
        // 91392 of "d64" these are "d64-at91392-ones" and "d64-at91392-zeros"; a fill that changes
        // nothing, such as zeros over zeros, is left out.
        for (uint8_t fill : {0xff, 0x00}) {
            FuzzBytes broken = bytes;
            memset(broken.data() + f.offset, fill, f.length);
            if (broken == bytes)
                continue;
            fuzz_save_seed(dir, name + "-at" + std::to_string(f.offset) + (fill ? "-ones" : "-zeros"), broken);
        }
    }
}

// --- scratch log ---------------------------------------------------------

static void fuzz_log_open()
{
    if (scratch_log != nullptr)
        return;
    std::string path = fuzz_temp_dir() + "/log";
    scratch_log = fopen(path.c_str(), "w+");
    if (scratch_log == nullptr) {
        perror("fuzz: log");
        abort();
    }
    // Unbuffered, so text is in the file at once and none is left in the stream to turn up after
    // fuzz_log_begin has cut the file to nothing.
    setvbuf(scratch_log, nullptr, _IONBF, 0);
}

// Every error and warning the modules log, and every error shown to the
// user, passes through here on its way (the link wraps the three calls), so
// a refusal can be told from a silent one.
static int complaints = 0;

extern "C" {
// The name is "__wrap_" followed by the mangled name of log_error(int, const char *, ...), so it
// must change whenever that signature does. The message goes to log_message_va because a variadic
// function cannot hand its arguments on to another one.
int __wrap__Z9log_erroriPKcz(LogHandle handle, const char *format, ...)
{
    complaints++;
    va_list ap;
    va_start(ap, format);
    int rc = log_message_va(handle, LOG_LEVEL_ERROR, format, ap);
    va_end(ap);
    return rc;
}

int __wrap__Z11log_warningiPKcz(LogHandle handle, const char *format, ...)
{
    complaints++;
    va_list ap;
    va_start(ap, format);
    int rc = log_message_va(handle, LOG_LEVEL_WARNING, format, ap);
    va_end(ap);
    return rc;
}

void __wrap__Z8ui_errorPKcz(const char *format, ...)
{
    complaints++;
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    ui_error_string(text);
    free(text);
    vsync_suspend_speed_eval();
}
}

void fuzz_log_begin()
{
    complaints = 0;
    fuzz_log_open();
    log_set_file(scratch_log);
    // The position must go back before the cut. Otherwise the next message would land at the old
    // offset, after a gap of zero bytes, and fuzz_log_written, which looks only at the position,
    // would report text in an empty log.
    rewind(scratch_log);
    if (ftruncate(fileno(scratch_log), 0) != 0)
        perror("fuzz: truncate log");
}

int fuzz_log_written()
{
    return scratch_log != nullptr && ftell(scratch_log) > 0;
}

// To be called after a refused input, with fuzz_log_begin before the attempt: the refusal is
// silent when no wrapped call has raised complaints since then.
void fuzz_note_refusal()
{
    if (complaints == 0)
        silent_refusals++;
}

void fuzz_log_dump(FILE *out)
{
    if (scratch_log == nullptr)
        return;
    long end = ftell(scratch_log);
    rewind(scratch_log);
    char buf[4096];
    long left = end;
    while (left > 0) {
        size_t n = fread(buf, 1, left < (long)sizeof buf ? (size_t)left : sizeof buf, scratch_log);
        if (n == 0)
            break;
        fwrite(buf, 1, n, out);
        left -= (long)n;
    }
    // Puts the position back at the end, so later messages are appended and fuzz_log_written still
    // answers correctly. C also asks for a seek between reading and writing the same stream.
    fseek(scratch_log, end, SEEK_SET);
}

int fuzz_silent_refusals()
{
    return silent_refusals;
}

// --- the machine -----------------------------------------------------------

namespace {

std::string rom_dir;
std::string baseline_settings;

// Kernal stand-in: starts a cartridge that carries the "CBM80" signature
// at $8004 (as the PSID player's driver does), otherwise blanks the screen
// and waits; interrupts return at once.
FuzzBytes standin_kernal()
{
    // The code compares from X = 5 down to 1, that is $E024 with $8008 first and $E020 with $8004
    // last. A mismatch branches to $E015; when X reaches 0 the cartridge is entered through its
    // vector at $8000. The operands are absolute addresses, so inserting a byte means correcting
    // $E01F, $E01A and the vectors below.
    FuzzBytes rom(0x2000, 0xEA);
    const uint8_t code[] = {
        0x78,              // E000 SEI
        0xA2, 0xFF,        // E001 LDX #$FF
        0x9A,              // E003 TXS
        0xD8,              // E004 CLD
        0xA2, 0x05,        // E005 LDX #5
        0xBD, 0x1F, 0xE0,  // E007 LDA $E01F,X
        0xDD, 0x03, 0x80,  // E00A CMP $8003,X
        0xD0, 0x06,        // E00D BNE $E015
        0xCA,              // E00F DEX
        0xD0, 0xF5,        // E010 BNE $E007
        0x6C, 0x00, 0x80,  // E012 JMP ($8000)
        0xA9, 0x1B,        // E015 LDA #$1B
        0x8D, 0x11, 0xD0,  // E017 STA $D011
        0x4C, 0x1A, 0xE0,  // E01A JMP $E01A
        0x40,              // E01D RTI
        0xEA, 0xEA,        // E01E
        0xC3, 0xC2, 0xCD, 0x38, 0x30,  // E020 "CBM80"
    };
    memcpy(rom.data(), code, sizeof code);
    const uint8_t vectors[] = {0x1D, 0xE0, 0x00, 0xE0, 0x1D, 0xE0};  // NMI, RESET, IRQ
    memcpy(rom.data() + 0x1FFA, vectors, sizeof vectors);
    return rom;
}

// Valid only while the fuzz_machine_run call that filled it is still active.
jmp_buf run_exit;
void (*run_action)(void *) = nullptr;
void *run_data = nullptr;
int run_frame = 0;
int run_frames = 0;

void run_trap(WORD, void *)
{
    if (run_action != nullptr)
        run_action(run_data);
}

void run_observer()
{
    run_frame++;
    // The first frame only asks for the trap that runs the action; the loop is left on frame
    // run_frames + 2. With 2 frames that is the fourth call, and with 0 the second, so there is
    // always a frame between the request and the exit.
    if (run_frame == 1)
        interrupt_trigger_trap(&maincpu_int_status, run_trap, nullptr);
    else if (run_frame >= run_frames + 2)
        longjmp(run_exit, 1);
}

// Takes the place of the reset-and-run step in main_program, which then returns to
// fuzz_machine_start instead of entering the endless loop.
void no_main_loop()
{
}

}  // namespace

const std::string &fuzz_rom_dir()
{
    return rom_dir;
}

void fuzz_machine_start(bool melo)
{
    // One start serves the whole process; later calls return here whatever melo they pass, so the
    // first call fixes the mode.
    static bool started = false;
    if (started)
        return;
    started = true;

    const std::string &dir = fuzz_temp_dir();
    rom_dir = dir + "/roms";
    mkdir(rom_dir.c_str(), 0777);
    write_or_die(rom_dir + "/kernal", standin_kernal());
    // $60 is RTS, so a call into this ROM returns at once.
    write_or_die(rom_dir + "/basic", FuzzBytes(0x2000, 0x60));
    write_or_die(rom_dir + "/chargen", FuzzBytes(0x1000, 0x55));
    // A 1541 DOS that only loops at $C000, so the drives can be switched on.
    FuzzBytes dos(0x4000, 0xEA);
    dos[0] = 0x4C, dos[1] = 0x00, dos[2] = 0xC0;
    // The three vectors at $FFFA, $FFFC and $FFFE, low byte first, all lead to the jump at $C000.
    for (size_t v = 0x3FFA; v < 0x4000; v += 2)
        dos[v] = 0x00, dos[v + 1] = 0xC0;
    write_or_die(rom_dir + "/dos1541", dos);
    std::string config = dir + "/config", data = dir + "/data";
    mkdir(config.c_str(), 0777);
    mkdir(data.c_str(), 0777);
    // Set before main_program, so that settings looked up through these variables come from the
    // private folder and not from the user's own.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    std::vector<std::string> args = {"orba-fuzz", "-console", "-logfile", "/dev/null", "-directory", rom_dir,
                                     "+sound"};
    if (melo)
        args.insert(args.begin() + 1, "-melo");
    else
        args.push_back("-warp");  // the player mode has no such option: set below
    // These pointers lead into the strings of args, which must not change from here until
    // main_program returns.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    main_calls.machine_reset_and_run = no_main_loop;
    if (main_program((int)args.size(), argv.data()) < 0) {
        fprintf(stderr, "fuzz: start-up of the machine failed\n");
        abort();
    }
    // Set before the save below, so that fuzz_restore_settings brings back silence and warp mode
    // as well.
    resources_set_value("Sound", 0);
    resources_set_value("WarpMode", 1);
    fuzz_log_begin();

    baseline_settings = dir + "/baseline.ini";
    if (resources_save(baseline_settings.c_str()) < 0) {
        fprintf(stderr, "fuzz: cannot save the settings after start-up\n");
        abort();
    }
}

void fuzz_machine_run(void (*action)(void *data), void *data, int frames)
{
    run_action = action;
    run_data = data;
    run_frame = 0;
    run_frames = frames;
    machine_set_frame_observer(run_observer);
    // Set before setjmp and not changed afterwards, so its value is still defined after the
    // longjmp; a local changed in between would need to be volatile.
    Clock start = maincpu_clk;
    if (setjmp(run_exit) == 0)
        maincpu_run();
    // Taken off before returning, because run_observer would otherwise jump into a stack frame
    // that is gone.
    machine_set_frame_observer(nullptr);
    run_action = nullptr;
    static const bool verbose = getenv("ORBA_FUZZ_VERBOSE") != nullptr;
    if (verbose)
        fprintf(stderr, "fuzz: the machine ran %d frames, clock %llu -> %llu\n", run_frame,
                (unsigned long long)start, (unsigned long long)maincpu_clk);
}

namespace {

void read_snapshot_action(void *path)
{
    // The result is not looked at: the machine runs on whether the snapshot was taken or refused.
    machine_read_snapshot(static_cast<const std::string *>(path)->c_str());
}

// Carries both arguments through the single data pointer of fuzz_machine_run.
struct SnapshotRequest {
    std::string path;
    int save_roms;
};

void write_snapshot_action(void *request)
{
    const SnapshotRequest *r = static_cast<const SnapshotRequest *>(request);
    machine_write_snapshot(r->path.c_str(), r->save_roms, 0);
}

}  // namespace

void fuzz_machine_read_snapshot(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file(name, data, size);
    fuzz_log_begin();
    // The address of a local is enough here, as the action runs before fuzz_machine_run returns.
    fuzz_machine_run(read_snapshot_action, &path, 2);
    fuzz_check_unchanged(path, data, size);
}

FuzzBytes fuzz_machine_snapshot(int save_roms)
{
    SnapshotRequest request = {fuzz_temp_dir() + "/seed.osf", save_roms};
    fuzz_machine_run(write_snapshot_action, &request, 0);
    return fuzz_read_file(request.path);
}

// Needs fuzz_machine_start first, which writes the baseline file. The drive snapshot seeds use it
// to undo their change of DriveTrueEmulation.
void fuzz_restore_settings()
{
    if (resources_load(baseline_settings.c_str()) < 0) {
        fprintf(stderr, "fuzz: cannot restore the settings\n");
        abort();
    }
}
