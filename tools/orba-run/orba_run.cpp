// orba-run: the run harness for tests and benchmarks. It performs the same
// start-up as orba in console mode (no window user interface), runs the
// machine for a given number of frames and then reports what was asked:
//
//   orba-run [--frames N] [--type TEXT] [--screen-text] [--dump ADDR:LENGTH FILE]
//            [--screenshot FILE] [--warp] [--monitor TEXT [--then N]]
//            [--] [any orba option or image name]
//
// --type waits until the BASIC prompt "READY." is on the screen, then feeds
// the text through the keyboard buffer ("\n" and a newline are RETURN).
// --screenshot saves PNG (BMP for a ".bmp" name) through the screenshot
// module, or reports that the machine has no picture to save. --monitor
// enters the monitor after the frames have run and hands it TEXT as
// command lines ("\n" ends a line); once TEXT is used up every line is
// "x", so each later entry leaves at once. --then runs N more frames after
// the monitor is left (default 0) before the reports. The log goes
// to standard error. On exit one line: "frames N cycles C seconds S speed X", X = emulated
// time / host time. The exit status is 0 unless start-up failed or a report
// (--dump, --screenshot) could not be written.
//
// The harness stops the machine from the per-frame hook, which runs between
// two instructions inside a VIC-II alarm: reading screen and memory there
// sees a consistent machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/main.h"
#include "core/resources.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "monitor/mon_window.h"
#include "monitor/monitor.h"
#include "video/raster.h"
#include "video/screenshot.h"
#include "video/vicii.h"

namespace {

struct RunOptions {
    long frames = 150;
    std::string type_text;
    bool screen_text = false;
    bool dump = false;
    unsigned int dump_address = 0;
    unsigned int dump_length = 0;
    std::string dump_file;
    std::string screenshot_file;
    bool warp = false;
    bool monitor = false;
    std::string monitor_text;
    long then_frames = 0;
};

RunOptions run_options;
long run_frames_done;
unsigned long long run_cycles;
bool run_text_fed;
bool run_warp_pending;  // warp to switch on at the first frame (player mode)
bool run_monitor_done;
long run_end_frame = -1;  // with --monitor: set once the monitor is left
std::vector<std::string> run_monitor_lines;
size_t run_monitor_next_line;
struct timespec run_start_time;

void run_usage()
{
    std::fprintf(stderr,
                 "Usage: orba-run [--frames N] [--type TEXT] [--screen-text] [--dump ADDR:LENGTH FILE]\n"
                 "                [--screenshot FILE] [--warp] [--monitor TEXT [--then N]]\n"
                 "                [--] [any orba option or image name]\n");
}

// Numbers as "$C000", "0xC000" or decimal.
bool run_parse_number(const char *text, unsigned long *value)
{
    int base = 0;
    if (*text == '$') {
        text++;
        base = 16;
    }
    if (!*text)
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, base);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

// ASCII to the keyboard codes the Kernal expects: letters in upper case,
// "\n" (two characters) and a newline become RETURN.
std::string run_to_petscii(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\r';
            i++;
        } else if (c == '\n') {
            out += '\r';
        } else if (c >= 'a' && c <= 'z') {
            out += (char)(c - 'a' + 'A');
        } else {
            out += c;
        }
    }
    return out;
}

// Screen code to a printable ASCII character; reverse video shows plain.
char run_screen_code_to_ascii(BYTE code)
{
    code &= 0x7f;
    if (code == 0x00)
        return '@';
    if (code <= 0x1a)
        return (char)('A' + code - 1);
    switch (code) {
    case 0x1b:
        return '[';
    case 0x1c:
        return '#';
    case 0x1d:
        return ']';
    case 0x1e:
        return '^';
    case 0x1f:
        return '<';
    default:
        break;
    }
    if (code < 0x40)
        return (char)code;
    if (code >= 0x41 && code <= 0x5a)
        return (char)('a' + code - 0x41);  // lower-case character set
    return ' ';
}

std::string run_screen_line(int row)
{
    unsigned int base = vicii_video_matrix_address();
    std::string line;
    for (int col = 0; col < 40; col++)
        line += run_screen_code_to_ascii(mem_ram[(base + (unsigned int)(row * 40 + col)) & 0xffff]);
    size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    return line;
}

bool run_screen_shows_ready()
{
    for (int row = 0; row < 25; row++)
        if (run_screen_line(row) == "READY.")
            return true;
    return false;
}

double run_elapsed_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - run_start_time.tv_sec) + (double)(now.tv_nsec - run_start_time.tv_nsec) / 1e9;
}

void run_finish()
{
    int status = 0;
    if (run_options.screen_text) {
        for (int row = 0; row < 25; row++)
            std::printf("%s\n", run_screen_line(row).c_str());
    }
    if (run_options.dump) {
        std::vector<BYTE> data(run_options.dump_length);
        for (unsigned int i = 0; i < run_options.dump_length; i++)
            data[i] = mem_bank_peek(0, (WORD)(run_options.dump_address + i), nullptr);
        FILE *f = std::fopen(run_options.dump_file.c_str(), "wb");
        bool written = f != nullptr && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        if (f != nullptr && std::fclose(f) != 0)
            written = false;
        if (!written) {
            std::fprintf(stderr, "orba-run: cannot write `%s': %s\n", run_options.dump_file.c_str(),
                         std::strerror(errno));
            status = 1;
        }
    }
    if (!run_options.screenshot_file.empty()) {
        const std::string &name = run_options.screenshot_file;
        const char *driver = name.size() > 4 && (name.compare(name.size() - 4, 4, ".bmp") == 0
                                                 || name.compare(name.size() - 4, 4, ".BMP") == 0)
                                 ? "BMP"
                                 : "PNG";
        // The screenshot module has logged the reason.
        if (screenshot_save(driver, name.c_str(), 0) < 0) {
            std::fprintf(stderr, "orba-run: cannot save screenshot `%s'\n", name.c_str());
            status = 1;
        }
    }
    double seconds = run_elapsed_seconds();
    double emulated = (double)run_cycles / (double)machine_get_cycles_per_second();
    std::printf("frames %ld cycles %llu seconds %.3f speed %.2f\n", run_frames_done, run_cycles, seconds,
                seconds > 0.0 ? emulated / seconds : 0.0);
    std::fflush(stdout);
    std::exit(status);
}

// The monitor's lines: TEXT split at "\n" (two characters) and newlines.
std::vector<std::string> run_split_lines(const std::string &text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            lines.emplace_back();
            i++;
        } else if (text[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

char *run_monitor_line()
{
    if (run_monitor_next_line >= run_monitor_lines.size())
        return nullptr;
    return strdup(run_monitor_lines[run_monitor_next_line++].c_str());
}

// Runs between two instructions with the registers stored, as any request
// to enter the monitor does.
void run_monitor_trap(WORD addr, void * /*data*/)
{
    caller_space = e_comp_space;
    mon_enter(addr);
    run_end_frame = run_frames_done + run_options.then_frames;
    if (run_options.then_frames == 0)
        run_finish();
}

void run_frame_observer()
{
    if (run_warp_pending) {
        run_warp_pending = false;
        resources_set_value("WarpMode", 1);
    }
    run_frames_done++;
    run_cycles += machine_timing.cycles_per_rfsh;
    if (!run_text_fed && !run_options.type_text.empty() && run_screen_shows_ready()) {
        run_text_fed = true;
        if (keybuf_feed(run_to_petscii(run_options.type_text).c_str()) < 0)
            std::fprintf(stderr, "orba-run: cannot feed the keyboard buffer\n");
    }
    if (run_options.monitor && !run_monitor_done && run_frames_done >= run_options.frames) {
        run_monitor_done = true;
        run_end_frame = -1;  // set once the monitor is left
        run_monitor_lines = run_split_lines(run_options.monitor_text);
        monitor_window_set_line_source(run_monitor_line);
        interrupt_trigger_trap(&maincpu_int_status, run_monitor_trap, nullptr);
        return;
    }
    long end_frame = run_options.monitor ? run_end_frame : run_options.frames;
    if (end_frame >= 0 && run_frames_done >= end_frame)
        run_finish();
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    args.push_back(argv[0]);
    args.push_back((char *)"-console");
    // No window, but the picture is drawn all the same (screenshots, and
    // speed measured with graphics on).
    raster_set_console_picture(1);
    // The log goes to standard error, so standard output carries only what
    // was asked for; a -logfile among the orba options overrides it.
    args.push_back((char *)"-logfile");
    args.push_back((char *)"/dev/stderr");

    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        auto need = [&](int n) {
            if (i + n >= argc) {
                std::fprintf(stderr, "orba-run: option %s needs %d argument%s\n", a.c_str(), n, n > 1 ? "s" : "");
                run_usage();
                std::exit(2);
            }
        };
        if (a == "--") {
            i++;
            break;
        } else if (a == "--frames") {
            need(1);
            unsigned long v;
            if (!run_parse_number(argv[++i], &v) || v == 0) {
                std::fprintf(stderr, "orba-run: invalid frame count `%s'\n", argv[i]);
                return 2;
            }
            run_options.frames = (long)v;
        } else if (a == "--type") {
            need(1);
            run_options.type_text = argv[++i];
        } else if (a == "--screen-text") {
            run_options.screen_text = true;
        } else if (a == "--dump") {
            need(2);
            std::string range = argv[++i];
            size_t colon = range.find(':');
            unsigned long addr, len;
            if (colon == std::string::npos || !run_parse_number(range.substr(0, colon).c_str(), &addr)
                || !run_parse_number(range.substr(colon + 1).c_str(), &len) || addr > 0xffff
                || len > 0x10000) {
                std::fprintf(stderr, "orba-run: invalid dump range `%s' (ADDR:LENGTH)\n", range.c_str());
                return 2;
            }
            run_options.dump = true;
            run_options.dump_address = (unsigned int)addr;
            run_options.dump_length = (unsigned int)len;
            run_options.dump_file = argv[++i];
        } else if (a == "--screenshot") {
            need(1);
            run_options.screenshot_file = argv[++i];
        } else if (a == "--monitor") {
            need(1);
            run_options.monitor = true;
            run_options.monitor_text = argv[++i];
        } else if (a == "--then") {
            need(1);
            unsigned long v;
            if (!run_parse_number(argv[++i], &v)) {
                std::fprintf(stderr, "orba-run: invalid frame count `%s'\n", argv[i]);
                return 2;
            }
            run_options.then_frames = (long)v;
        } else if (a == "--warp") {
            run_options.warp = true;
        } else if (a == "--help" || a == "-h") {
            run_usage();
            return 0;
        } else {
            break;  // the first orba option or image name
        }
    }
    if (run_options.then_frames > 0 && !run_options.monitor) {
        std::fprintf(stderr, "orba-run: --then needs --monitor\n");
        return 2;
    }
    // The player mode's option table has no -warp: there the setting is
    // switched on at the first frame instead.
    bool player_mode = false;
    for (int j = i; j < argc; j++)
        player_mode = player_mode || std::strcmp(argv[j], "-melo") == 0;
    if (run_options.warp && !player_mode)
        args.push_back((char *)"-warp");
    run_warp_pending = run_options.warp && player_mode;
    for (; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);

    machine_set_frame_observer(run_frame_observer);
    clock_gettime(CLOCK_MONOTONIC, &run_start_time);
    int result = main_program((int)args.size() - 1, args.data());
    // main_program returns only when start-up failed.
    return result < 0 ? 1 : 0;
}
