// The monitor core: the memory spaces and the interface of each processor,
// entering the monitor from a CPU loop and leaving it, the command loop and
// its prompt, the hooks the CPU loops call before each instruction (steps,
// watchpoints), byte access to the spaces and address range completion.
//
// Invariants:
// - The monitor runs inside the CPU loop that entered it; while its command
//   loop waits, emulated time stands still for the machine and the drives.
// - A space's IK_MONITOR request is on exactly while its mask is non-zero.
// - The watch queues accept nothing while the monitor is entered, and at
//   most MON_WATCH_QUEUE_SIZE addresses per space between two instructions.
// - The SIGINT handler only sets the stop flag; the handler found at entry
//   is back in place once the monitor has been left.
// - A playback never nests: a playback asked for while one runs is refused.
#include "monitor/monitor.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "core/vsync.h"
#include "drive/drive.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"
#include "monitor/mon_window.h"

// Runs the monitor between two instructions of a CPU loop. The loop's hooks, mon_check_step_count
// and mon_check_watchpoints, decide whether to call mon_enter, which reads and runs lines until a
// command sets exit_request. Stepping commands leave that loop with a count and the MI_STEP bit
// set, and the hook counts down until it enters again. The mask here holds the reasons why a
// space's loop must call the hooks, and caller_space names the space on whose behalf the monitor
// was entered. mon_init must run before the rest.
unsigned int monitor_mask[MONITOR_NUM_MEMSPACES];
MonitorCheckpointList *breakpoints[MONITOR_NUM_MEMSPACES];
MonitorCheckpointList *watchpoints_load[MONITOR_NUM_MEMSPACES];
MonitorCheckpointList *watchpoints_store[MONITOR_NUM_MEMSPACES];
// Stepping and the program counter refer to this space, while addresses typed without a space use
// default_memspace; the two may differ.
int caller_space = e_comp_space;

// mon_init tests and frees fields of this on its first call too, so it relies on static storage
// starting out as zero.
MonitorState mon_state;

// Internal errors go to a log that writes nothing.
static const LogHandle mon_log = LOG_HANDLE_NONE;

// Playback reads at most this many characters of a line at once.
static const int MON_PLAYBACK_LINE = 254;

// Both tables are indexed by the memory space number and end with the entry for e_invalid_space,
// which the functions below use as their upper bound.
static const char *const mon_prefixes[] = {"default", "C", "8", "9", ""};
static const char *const mon_names[] = {"Default", "Computer", "Disk8", "Disk9", "<<Invalid>>"};

const char *mon_memspace_prefix(int memspace)
{
    return memspace >= 0 && memspace <= e_invalid_space ? mon_prefixes[memspace] : "";
}

const char *mon_memspace_name(int memspace)
{
    return memspace >= 0 && memspace <= e_invalid_space ? mon_names[memspace] : mon_names[e_invalid_space];
}

// --- output ------------------------------------------------------------------

int mon_out(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    int rc = monitor_window_out(text);
    free(text);
    // A refused text stops the running command: the listing loops test stop_output, and
    // mon_process_line clears it before the next line.
    if (rc < 0)
        mon_state.stop_output = 1;
    return rc;
}

void mon_stop_output()
{
    mon_state.stop_output = 1;
}

// Loops in the commands poll this flag, so an interrupted listing ends between two rows or items
// and the monitor stays usable.
static void mon_sigint_handler(int /*signum*/)
{
    mon_state.stop_output = 1;
}

// --- start-up ----------------------------------------------------------------

void mon_init(MonitorInterface *maincpu, MonitorInterface *drive0, MonitorInterface *drive1,
              MonitorCpuType **cpu_types)
{
    mon_state.sidefx = 0;
    mon_state.default_radix = e_hexadecimal;
    mon_state.default_memspace = e_comp_space;
    mon_state.steps_to_go = 0;
    mon_state.next_mode = 0;
    mon_state.step_depth = 0;
    mon_checkpoints_init();
    mon_clear_buffer();
    mon_state.asm_mode = 0;
    if (mon_state.recording) {
        fclose(mon_state.recording);
        mon_state.recording = nullptr;
    }
    util_replace_string(&mon_state.recording_name, nullptr);
    util_replace_string(&mon_state.playback_name, nullptr);
    mon_state.playback_labels = 0;

    int count = 0;
    while (cpu_types && cpu_types[count])
        count++;
    free(mon_state.cpu_types);
    // The list is copied, with calloc supplying the closing null, but the descriptions it points
    // to are not: they must outlive the monitor.
    mon_state.cpu_types = (MonitorCpuType **)xcalloc((size_t)count + 1, sizeof(MonitorCpuType *));
    for (int i = 0; i < count; i++)
        mon_state.cpu_types[i] = cpu_types[i];
    // current_cpu is a copy of the first description, so that must be filled in before this call,
    // as mon_init_c64 does.
    if (count > 0)
        mon_state.current_cpu = *cpu_types[0];
    else
        mon_cpu6502_init(&mon_state.current_cpu);

    mon_state.watch_loads_pending = 0;
    mon_state.watch_stores_pending = 0;
    for (int i = e_comp_space; i <= e_disk9_space; i++) {
        mon_state.dot_addr[i] = mon_new_addr(i, 0);
        mon_state.watch_load_count[i] = 0;
        mon_state.watch_store_count[i] = 0;
        mon_state.registers_changed[i] = 0;
        mon_state.left_clock_valid[i] = 0;
        monitor_mask[i] = 0;
        mon_labels_clear(i);
    }
    mon_state.asm_address = MONITOR_NO_ADDRESS;
    mon_state.interfaces[e_default_space] = nullptr;
    mon_state.interfaces[e_comp_space] = maincpu;
    mon_state.interfaces[e_disk8_space] = drive0;
    mon_state.interfaces[e_disk9_space] = drive1;
    caller_space = e_comp_space;
    // Makes the first entry open the window, since there is nothing yet to resume.
    mon_state.window_closed = 1;
    mon_state.exit_request = 0;
    mon_state.in_monitor = 0;
    mon_state.show_pc_line = 0;
}

void mon_init_c64()
{
    // Static because mon_init keeps the pointer to cpu6502 after this function has returned.
    static MonitorCpuType cpu6502;
    static MonitorCpuType *cpu_list[] = {&cpu6502, nullptr};
    mon_cpu6502_init(&cpu6502);
    mon_init(maincpu_monitor_interface_get(), drive0_monitor_interface_get(), drive1_monitor_interface_get(),
             cpu_list);
}

// --- memory access -----------------------------------------------------------

int mon_check_drive_memspace(int /*unit*/)
{
    // The first drive's interface decides for both disk spaces.
    if (mon_state.interfaces[e_disk8_space] == nullptr) {
        mon_out("True drive emulation not supported for this machine.\n");
        return 0;
    }
    return 1;
}

// Null for a number outside the three real spaces, for a drive space without drive emulation,
// which also prints a message, and for a missing second drive. Both access functions below rely on
// it.
static MonitorInterface *mon_interface_for_access(int memspace)
{
    if (memspace < e_comp_space || memspace > e_disk9_space)
        return nullptr;
    if (memspace != e_comp_space && !mon_check_drive_memspace(memspace == e_disk8_space ? 8 : 9))
        return nullptr;
    // A second drive may be missing while the first exists.
    return mon_state.interfaces[memspace];
}

// An access without an interface or a read function gives 0, so callers cannot tell that from a
// stored zero.
BYTE mon_get_mem_val(int memspace, WORD addr)
{
    MonitorInterface *mi = mon_interface_for_access(memspace);
    if (mi == nullptr || mi->mem_bank_read == nullptr)
        return 0;
    return mi->mem_bank_read(mi->current_bank, addr, mi->cpu_second);
}

void mon_set_mem_val(int memspace, WORD addr, BYTE value)
{
    if (memspace < e_comp_space || memspace > e_disk9_space) {
        log_error(mon_log, "Unknow memspace!");
        return;
    }
    MonitorInterface *mi = mon_interface_for_access(memspace);
    // The write is dropped without a result, as callers are not told about it.
    if (mi == nullptr || mi->mem_bank_write == nullptr)
        return;
    mi->mem_bank_write(mi->current_bank, addr, value, mi->cpu_second);
}

// --- addresses ---------------------------------------------------------------

static long mon_range_length(unsigned int start, unsigned int end)
{
    // $fff0 to $000f gives $0f - $fff0 + $10001 = 32 bytes, 16 on each side of the wrap. Equal
    // ends give 1, and an end just below the start gives all 65536, which is why the result is a
    // long.
    long s = mon_addr_location(start);
    long e = mon_addr_location(end);
    // A range that wraps past $FFFF holds the bytes up to $FFFF and those
    // from $0000 to the end, both ends included.
    return s <= e ? e - s + 1 : e - s + 0x10001;
}

// Completes both addresses in place and returns the number of bytes, or -1 when a range is
// required and the ends do not name one common space. A missing start becomes the default space's
// dot address, and a missing end makes the length default_len.
long mon_evaluate_address_range(unsigned int *start, unsigned int *end, int must_be_range, WORD default_len)
{
    int s = mon_addr_space(*start);
    int e = mon_addr_space(*end);

    if (must_be_range && (s == e_invalid_space || s != e))
        return -1;

    // Both ends were given with the same space. If that is the default space, it is replaced by
    // the one currently chosen.
    if (s != e_invalid_space && s == e) {
        if (s == e_default_space) {
            *start = mon_new_addr(mon_state.default_memspace, *start);
            *end = mon_new_addr(mon_state.default_memspace, *end);
        }
        return mon_range_length(*start, *end);
    }

    // From here on the ends differ in space or are missing. The start is settled first because the
    // end takes over its space, whatever space it named itself.
    if (s == e_invalid_space)
        *start = mon_state.dot_addr[mon_state.default_memspace];
    else if (s == e_default_space)
        *start = mon_new_addr(mon_state.default_memspace, *start);

    if (e == e_invalid_space) {
        *end = mon_new_addr(mon_addr_space(*start), mon_addr_location(*start) + default_len);
        // The commands count with this length rather than with the end: a start of $1000 and a
        // default of 144 return 144 and set the end to $1090.
        return default_len;
    }
    *end = mon_new_addr(mon_addr_space(*start), mon_addr_location(*end));
    return mon_range_length(*start, *end);
}

void mon_evaluate_default_addr(unsigned int *addr)
{
    // The default space is number 0, so an address that names no other space is at most $ffff.
    // Addresses with a space, and MONITOR_NO_ADDRESS, pass unchanged.
    if (*addr <= 0xffff)
        *addr = mon_new_addr(mon_state.default_memspace, *addr);
}

int mon_inc_addr_location(unsigned int *addr, unsigned int amount)
{
    // Summed in more than 16 bits so that the wrap can be reported: $fffe plus 4 is $10002, and 1
    // is returned.
    unsigned int location = mon_addr_location(*addr) + amount;
    *addr = mon_new_addr(mon_addr_space(*addr), location);
    return location > 0xffff;
}

int mon_is_valid_addr(unsigned int addr)
{
    return mon_addr_space(addr) != e_invalid_space;
}

// --- the CPU loops' hooks ----------------------------------------------------

static void mon_mask_add(int memspace, unsigned int bits)
{
    monitor_mask[memspace] |= bits;
    MonitorInterface *mi = mon_state.interfaces[memspace];
    if (mi && mi->int_status)
        interrupt_monitor_trap_on(mi->int_status);
}

static void mon_mask_remove(int memspace, unsigned int bits)
{
    monitor_mask[memspace] &= ~bits;
    MonitorInterface *mi = mon_state.interfaces[memspace];
    // Steps and checkpoints share the mask, so the end of a step must not switch the request off
    // while another bit still needs the hooks.
    if (monitor_mask[memspace] == 0 && mi && mi->int_status)
        interrupt_monitor_trap_off(mi->int_status);
}

void mon_memspace_mask_add(int memspace, unsigned int bits)
{
    mon_mask_add(memspace, bits);
}

void mon_memspace_mask_remove(int memspace, unsigned int bits)
{
    mon_mask_remove(memspace, bits);
}

// Reading clears the flag, so a change is reported once and the processor's registers are taken
// back a single time.
int mon_registers_changed(int memspace)
{
    if (memspace < 0 || memspace >= MONITOR_NUM_MEMSPACES)
        return 0;
    int changed = mon_state.registers_changed[memspace];
    mon_state.registers_changed[memspace] = 0;
    return changed;
}

// Called with the address of the instruction about to run. Without next_mode each call counts one
// step; with it, calls inside a subroutine or interrupt handler do not count, because step_depth
// is above 0 there. For a count of 2 the first two instructions run and the monitor is entered
// before the third.
void mon_check_step_count(WORD addr)
{
    MonitorInterface *mi = mon_state.interfaces[caller_space];
    if (mon_state.left_clock_valid[caller_space]) {
        // Cleared at the first call after leaving, whatever the clock says, so that a later pass
        // cannot match an old value.
        mon_state.left_clock_valid[caller_space] = 0;
        // Left in this pass (entered at a breakpoint, say): the instruction
        // at PC runs next and is the first one stepped.
        if (mi && mi->clk && *mi->clk == mon_state.left_clock[caller_space])
            return;
    }
    if (mon_state.steps_to_go <= 0)
        return;
    // Tested before the opcode below changes the depth. The RTS that brings the depth from 1 to 0
    // is thus not counted itself; the instruction it returns to is, and there the monitor comes
    // up.
    if (mon_state.step_depth == 0)
        mon_state.steps_to_go--;
    if (mon_state.next_mode) {
        BYTE op = mon_get_mem_val(caller_space, addr);
        // JSR opens a level, RTS and RTI close one. An RTI pairs with the level that
        // mon_step_interrupt opened.
        if (op == 0x20) {
            mon_state.step_depth++;
        } else if (op == 0x60 || op == 0x40) {
            mon_state.step_depth--;
            // The code is about to leave the routine in which the command was given, so the
            // remaining count is dropped and the monitor is entered before the return runs.
            if (mon_state.step_depth < 0) {
                mon_state.step_depth = 0;
                mon_state.steps_to_go = 0;
            }
        }
    }
    if (mon_state.steps_to_go > 0)
        return;
    // Looks at the bit before it is removed. The removal in turn comes before mon_enter, because a
    // step command given there sets the bit again and must not lose it.
    if (monitor_mask[caller_space] & MI_STEP)
        mon_state.show_pc_line = 1;
    mon_mask_remove(caller_space, MI_STEP);
    mon_enter(addr);
}

// An interrupt taken during a next or return counts as a call, so its handler runs through without
// using up the count. Plain stepping goes into the handler.
void mon_step_interrupt()
{
    if (mon_state.steps_to_go > 0 && mon_state.next_mode)
        mon_state.step_depth++;
}

static void mon_watch_push(WORD addr, int memspace, WORD *queue, int *count, int *pending)
{
    // Memory that the monitor's own commands read or write must not trigger the user's
    // watchpoints.
    if (mon_state.in_monitor || memspace < e_comp_space || memspace > e_disk9_space)
        return;
    // Further accesses are dropped once the queue is full, which keeps the write inside the array.
    if (*count >= MON_WATCH_QUEUE_SIZE)
        return;
    queue[(*count)++] = addr;
    *pending = 1;
}

void mon_watch_push_load(WORD addr, int memspace)
{
    // Checked here as well because the arrays are indexed with memspace before mon_watch_push sees
    // it.
    if (memspace < e_comp_space || memspace > e_disk9_space)
        return;
    mon_watch_push(addr, memspace, mon_state.watch_load[memspace], &mon_state.watch_load_count[memspace],
                   &mon_state.watch_loads_pending);
}

void mon_watch_push_store(WORD addr, int memspace)
{
    if (memspace < e_comp_space || memspace > e_disk9_space)
        return;
    mon_watch_push(addr, memspace, mon_state.watch_store[memspace], &mon_state.watch_store_count[memspace],
                   &mon_state.watch_stores_pending);
}

// Judges one kind of queued access, space by space; enters the monitor once
// for each space that hit.
static void mon_check_watch_queues(WORD pc, WORD (*queues)[MON_WATCH_QUEUE_SIZE], int *counts,
                                   MonitorCheckpointList **lists)
{
    for (int space = e_comp_space; space <= e_disk9_space; space++) {
        int count = counts[space];
        WORD addrs[MON_WATCH_QUEUE_SIZE];
        // The addresses are copied and the count is set back to zero before they are judged, so
        // the queue is already empty when mon_enter runs.
        memcpy(addrs, queues[space], sizeof(addrs));
        counts[space] = 0;
        int hit = 0;
        // Judges the newest access first and does not stop at a hit, so every queued address
        // reaches the checkpoint test, while the space still enters the monitor once.
        for (int i = count - 1; i >= 0; i--)
            if (mon_check_checkpoint(space, addrs[i], lists[space]))
                hit = 1;
        if (hit) {
            // Makes the space that hit the current one for the prompt address, the registers and
            // any step command given in this entry.
            caller_space = space;
            mon_enter(pc);
        }
    }
}

// The pending flags spare the scan of the queues after instructions that touched nothing watched.
// Loads are judged before stores, and an instruction that hits with both enters the monitor twice.
void mon_check_watchpoints(WORD addr)
{
    if (mon_state.watch_loads_pending) {
        mon_check_watch_queues(addr, mon_state.watch_load, mon_state.watch_load_count, watchpoints_load);
        mon_state.watch_loads_pending = 0;
    }
    if (mon_state.watch_stores_pending) {
        mon_check_watch_queues(addr, mon_state.watch_store, mon_state.watch_store_count, watchpoints_store);
        mon_state.watch_stores_pending = 0;
    }
}

MonitorRegisterEntry *mon_registers_get_list(int memspace)
{
    if (mon_state.current_cpu.register_list_get == nullptr)
        return nullptr;
    return mon_state.current_cpu.register_list_get(memspace);
}

// --- step, next, return -----------------------------------------------------

static WORD mon_current_pc()
{
    // Register number 3 is the program counter, the same number that mon_jump sets.
    return (WORD)mon_state.current_cpu.register_get(caller_space, 3);
}

// Leaves the command loop and arms the hook. The stepping belongs to caller_space, even if another
// space was chosen as the default.
static void mon_start_stepping(int count, int next_mode, int depth)
{
    mon_state.steps_to_go = count;
    mon_state.next_mode = next_mode;
    mon_state.step_depth = depth;
    mon_state.exit_request = 1;
    mon_mask_add(caller_space, MI_STEP);
}

void mon_instructions_step(int count)
{
    if (count >= 0)
        mon_out("Stepping through the next %d instruction(s).\n", count);
    // A negative count means none was given: one instruction is stepped and the message above is
    // left out.
    count = count >= 0 ? count : 1;
    // For a single step the window is kept: mon_enter then suspends it on leaving, if the console
    // allows that, and resumes it on the next entry instead of opening it anew.
    if (count == 1)
        mon_state.window_closed = 0;
    mon_start_stepping(count, 0, 0);
}

void mon_instructions_next(int count)
{
    if (count >= 0)
        mon_out("Nexting through the next %d instruction(s).\n", count);
    count = count >= 0 ? count : 1;
    if (count == 1)
        mon_state.window_closed = 0;
    BYTE op = mon_get_mem_val(caller_space, mon_current_pc());
    // The hook passes over the instruction at PC when the monitor is left, so a JSR there has to
    // be counted in advance: depth 1 lets its subroutine run until the matching RTS.
    mon_start_stepping(count, 1, op == 0x20 ? 1 : 0);
}

void mon_instruction_return()
{
    BYTE op = mon_get_mem_val(caller_space, mon_current_pc());
    // The depth is the number of RTS instructions to pass before the count of 1 is used up. An RTS
    // at PC is itself the return, so 0; a JSR there needs its own RTS and then the routine's, so
    // 2; otherwise 1.
    int depth = op == 0x60 ? 0 : op == 0x20 ? 2 : 1;
    mon_start_stepping(1, 1, depth);
}

// --- monitor settings --------------------------------------------------------

void mon_start_assemble_mode(unsigned int addr)
{
    // While this is on, the prompt shows the assembly address, and an empty line goes to the
    // parser instead of repeating the last command.
    mon_state.asm_mode = 1;
    mon_evaluate_default_addr(&addr);
    mon_state.asm_address = addr;
}

void mon_set_radix(int radix)
{
    mon_state.default_radix = radix;
}

void mon_print_radix()
{
    static const char *const names[] = {"Unknown", "Hexadecimal", "Decimal", "Octal", "Binary"};
    int r = mon_state.default_radix;
    // The names follow the order of the radix constants; a value outside them shows as Unknown.
    mon_out("Default radix is %s\n", names[r >= e_hexadecimal && r <= e_binary ? r : 0]);
}

void mon_set_sidefx(int toggle)
{
    // The value 2 flips the setting; 0 and 1 set it.
    mon_state.sidefx = toggle == 2 ? !mon_state.sidefx : toggle;
}

void mon_print_sidefx()
{
    mon_out("I/O side effects are %s\n", mon_state.sidefx ? "enabled" : "disabled");
}

void mon_set_default_device(int memspace)
{
    mon_out("Setting default device to `%s'\n", mon_memspace_name(memspace));
    mon_state.default_memspace = memspace;
}

void mon_system_command(const char *text)
{
    // Shown only: the monitor never hands text to a shell.
    std::printf("SYSTEM COMMAND: %s\n", text);
    std::fflush(stdout);
}

// --- the command loop --------------------------------------------------------

void mon_print_prompt()
{
    if (mon_state.asm_mode) {
        mon_out(".%04x  ", mon_addr_location(mon_state.asm_address));
    } else {
        int space = mon_state.default_memspace;
        mon_out("(%s:$%04x) ", mon_memspace_prefix(space), mon_addr_location(mon_state.dot_addr[space]));
    }
}

void mon_set_command(Console *console, const char *text, void (*wakeup)())
{
    // Kept as a copy: the window's buffer may change before the line is read.
    util_replace_string(&mon_state.pending_command, text);
    if (console)
        console_out(console, "%s\n", text);
    // Called last, when pending_command is already set, so that a waiting window finds the command
    // as soon as it wakes.
    if (wakeup)
        wakeup();
}

char *mon_get_command_line()
{
    char *line = nullptr;
    // The window may return null after a command was handed over, or without one; in the second
    // case it is asked again.
    while (mon_state.pending_command == nullptr && line == nullptr)
        line = monitor_window_get_line(&mon_state.pending_command);
    // A handed-over command wins and a line typed at the same time is discarded. Its string passes
    // to the caller, who frees it like a typed one.
    if (mon_state.pending_command) {
        free(line);
        line = mon_state.pending_command;
        mon_state.pending_command = nullptr;
    }
    return line;
}

void mon_playback_init(const char *name, int labels_only)
{
    if (mon_state.in_playback) {
        mon_out("Playback of `%s' refused: a playback is already running.\n", name);
        return;
    }
    // Only notes the file. mon_process_line starts the playback once the parser has returned from
    // this command, so the parser is not entered again from within itself.
    util_replace_string(&mon_state.playback_name, name);
    mon_state.playback_labels = labels_only;
}

// A label file line: "al", a memory space prefix, an address, a label.
static int mon_is_label_line(const char *line)
{
    // Accepts "al C:1234 .start", with or without a colon at the end. Five address digits, a
    // missing dot or text after the label make it fail.
    const char *p = line;
    if (p[0] != 'a' || p[1] != 'l' || (p[2] != ' ' && p[2] != '\t'))
        return 0;
    p += 2;
    while (*p == ' ' || *p == '\t')
        p++;
    // strchr also finds the terminating zero, so the end of the line needs a test of its own.
    if (!strchr("Cc89", *p) || *p == '\0' || p[1] != ':')
        return 0;
    p += 2;
    int digits = 0;
    while (isxdigit((unsigned char)*p)) {
        p++;
        digits++;
    }
    if (digits < 1 || digits > 4 || (*p != ' ' && *p != '\t'))
        return 0;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '.')
        return 0;
    p++;
    if (!isalpha((unsigned char)*p) && *p != '_')
        return 0;
    while (isalnum((unsigned char)*p) || *p == '_')
        p++;
    if (*p == ':')
        p++;
    while (*p == ' ' || *p == '\t')
        p++;
    return *p == '\0';
}

static void mon_run_playback()
{
    // Takes the name over and clears the request first, so that mon_process_line does not start
    // the same playback again after the next command.
    char *name = mon_state.playback_name;
    int labels_only = mon_state.playback_labels;
    mon_state.playback_name = nullptr;
    mon_state.playback_labels = 0;

    char *path = mon_resolve_path(name);
    FILE *f = platform_sys.fopen(path, "r");
    free(path);
    // The name is tried in the monitor's directory first and then, as typed, through the system
    // file search.
    if (f == nullptr)
        f = sysfile_open(name, nullptr, "r");
    if (f == nullptr) {
        mon_out("Playback for `%s' failed.\n", name);
        free(name);
        return;
    }
    mon_state.in_playback = 1;
    char buf[MON_PLAYBACK_LINE + 1];
    int line_number = 0;
    while (fgets(buf, sizeof(buf), f) != nullptr) {
        size_t len = strlen(buf);
        line_number++;
        // The buffer was filled without reaching a line feed. One more character decides: a line
        // of exactly 254 characters is kept, a longer one is skipped to its end.
        if (len == (size_t)MON_PLAYBACK_LINE && buf[len - 1] != '\n') {
            int c = fgetc(f);
            if (c != '\n' && c != EOF) {
                // Too long: its tail must not run as a command of its own.
                while ((c = fgetc(f)) != EOF && c != '\n') {
                }
                mon_out("%s: line %d is longer than %d characters, skipped.\n", name, line_number,
                        MON_PLAYBACK_LINE);
                continue;
            }
        }
        int line_feed = len > 0 && buf[len - 1] == '\n';
        if (line_feed) {
            buf[--len] = '\0';
            // A file written on another system ends its lines with CR LF.
            if (len > 0 && buf[len - 1] == '\r')
                buf[--len] = '\0';
        }
        // Ends the playback without running the line. A recording can end with its own closing
        // command, because mon_process_line writes a line before it runs it.
        if (line_feed && strcmp(buf, "stop") == 0)
            break;
        if (labels_only && !mon_is_label_line(buf)) {
            mon_out("%s: line %d is not a label definition, skipped.\n", name, line_number);
            continue;
        }
        // Goes to the parser directly, so played lines are neither recorded nor remembered as the
        // last command.
        mon_parse_and_execute(buf);
    }
    // A directory opens, but reading it fails at once.
    if (ferror(f))
        mon_out("Playback for `%s' failed.\n", name);
    platform_sys.fclose(f);
    mon_state.in_playback = 0;
    free(name);
}

int mon_process_line(const char *line)
{
    mon_state.stop_output = 0;
    const char *to_run = line;
    // An empty line repeats the last command, or does nothing while there is none.
    if (line[0] == '\0' && !mon_state.asm_mode)
        to_run = mon_state.last_command;

    if (to_run) {
        // The line may be last_command itself, which is freed below, so a copy is run and then
        // takes its place.
        char *copy = util_format("%s", to_run);
        if (mon_state.recording) {
            size_t len = strlen(copy);
            // A failed write ends the recording, but the command still runs.
            if (platform_sys.fwrite(copy, 1, len, mon_state.recording) != len
                || platform_sys.fwrite("\n", 1, 1, mon_state.recording) != 1) {
                mon_out("Error while recording commands. Output file closed.\n");
                platform_sys.fclose(mon_state.recording);
                mon_state.recording = nullptr;
            }
        }
        mon_parse_and_execute(copy);
        if (mon_state.playback_name)
            mon_run_playback();
        free(mon_state.last_command);
        mon_state.last_command = copy;
    }
    // A line that leaves gets no prompt: the machine runs on, and the next
    // entry prints its own.
    if (mon_state.exit_request == 0)
        mon_print_prompt();
    monitor_window_update();
    return mon_state.exit_request;
}

void mon_enter(WORD addr)
{
    if (mon_state.window_closed == 0) {
        mon_state.console = monitor_window_resume();
        // Set back at each resume, so keeping the window lasts for one exit unless another single
        // step asks for it again.
        mon_state.window_closed = 1;
    } else {
        mon_state.console = monitor_window_open();
        monitor_window_set_interfaces(mon_state.interfaces, MONITOR_NUM_MEMSPACES);
    }

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = mon_sigint_handler;
    sigemptyset(&action.sa_mask);
    // Installed for the stay in the monitor, so an interrupt key stops a listing instead of ending
    // the program; the earlier handler is saved for the way out.
    sigaction(SIGINT, &action, &mon_state.saved_sigint);

    // Set before the first command can touch memory, as this is what closes the watch queues.
    mon_state.in_monitor = 1;
    vsync_suspend_speed_eval();
    monitor_window_update();

    // Commands without an address start where the processor stopped.
    mon_state.dot_addr[caller_space] = mon_new_addr(caller_space, addr);

    mon_out("\n** Monitor\n");
    if (mon_state.show_pc_line) {
        mon_disassemble_instruction(mon_state.dot_addr[caller_space]);
        mon_state.show_pc_line = 0;
    }
    mon_print_prompt();

    // A command that sets exit_request ends the loop after its line has been finished.
    while (mon_state.exit_request == 0) {
        char *line = mon_get_command_line();
        mon_process_line(line);
        free(line);
    }

    mon_state.in_monitor = 0;
    vsync_suspend_speed_eval();

    // The value 2 ends the whole program; other values let the machine run on.
    if (mon_state.exit_request == 2) {
        std::fflush(stdout);
        exit(0);
    }
    // Cleared here because the next entry would otherwise leave its loop before reading a line.
    mon_state.exit_request = 0;
    // The CPU loop that entered takes its registers back as soon as this
    // returns; a second import before its next instruction would bring
    // back the registers stored before the current one ran.
    mon_state.registers_changed[caller_space] = 0;
    MonitorInterface *mi = mon_state.interfaces[caller_space];
    // The clock at leaving lets mon_check_step_count tell whether an instruction has run since.
    // Without a clock the mark stays off and the next call counts as usual.
    mon_state.left_clock_valid[caller_space] = mi && mi->clk;
    if (mi && mi->clk)
        mon_state.left_clock[caller_space] = *mi->clk;

    sigaction(SIGINT, &mon_state.saved_sigint, nullptr);

    // Overrules a single step's wish to keep the window when the console is missing or cannot stay
    // open.
    if (mon_state.console == nullptr || !mon_state.console->console_can_stay_open)
        mon_state.window_closed = 1;
    if (mon_state.window_closed == 0)
        monitor_window_suspend();
    else
        monitor_window_close();
}
