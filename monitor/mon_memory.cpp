// The memory and monitor-state commands: listings in text and four radices
// sized by the monitor's pane, character and sprite patterns, I/O
// registers, the text screen, fill, move, compare, hunt, the number
// converter, goto, bank, the monitor's own directory, and the data list that
// the parser collects for fill, hunt and ">" (at most MON_DATA_LIST_SIZE
// bytes; numbers of 256 or more add two bytes, low byte first; bytes beyond
// the last place are dropped). All memory access goes through
// mon_get_mem_val and mon_set_mem_val.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/charset.h"
#include "core/util.h"
#include "machine/mem.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"
#include "monitor/mon_window.h"

// Serves the monitor's memory commands. A command with a range first has
// mon_evaluate_address_range complete its addresses and count its bytes, where a negative count
// ends it with a message, and then loops over that count with 16-bit locations that wrap from
// $ffff to $0000. The listings leave the space's dot_addr entry behind what they showed, so that a
// later command without an address goes on there, and stop early once stop_output is set. Fill and
// hunt take their bytes from the data list and empty it on each way out, since the add functions
// append.
static void mon_add_byte_to_buffer(BYTE b)
{
    if (mon_state.data_list_length < MON_DATA_LIST_SIZE)
        mon_state.data_list[mon_state.data_list_length++] = b;
}

// The unsigned comparison makes a negative number count as large: -1 adds ff and ff. Bits above
// the lowest sixteen are dropped, so $12345 adds 45 and then 23.
void mon_add_number_to_buffer(int number)
{
    mon_add_byte_to_buffer((BYTE)(number & 0xff));
    if ((unsigned int)number > 0xff)
        mon_add_byte_to_buffer((BYTE)((number >> 8) & 0xff));
}

// Takes the text over and frees it, so it has to come from malloc and the caller must not use it
// afterwards. A null text adds nothing, and the terminating zero is not stored.
void mon_add_string_to_buffer(char *text)
{
    for (size_t i = 0; text && text[i]; i++)
        mon_add_byte_to_buffer((BYTE)text[i]);
    free(text);
}

void mon_clear_buffer()
{
    mon_state.data_list_length = 0;
}

// --- listings ------------------------------------------------------------------

// Without a pane (not entered), listings are sized for 80 by 25.
static void mon_console_size(int *columns, int *rows)
{
    *columns = mon_state.console ? mon_state.console->console_xres : 80;
    *rows = mon_state.console ? mon_state.console->console_yres : 25;
}

// Digits that one byte takes up in the radix. mon_memory_display adds two columns per item to
// this, one for the gap and one for the character in the text column.
static int mon_radix_digits(int radix)
{
    switch (radix) {
    case e_hexadecimal: return 2;
    case e_binary: return 8;
    default: return 3;
    }
}

// Bytes from $20 to $7e pass; mon_memory_display puts a dot for the rest, so control codes cannot
// disturb the pane.
static int mon_is_printable(BYTE b)
{
    return b >= 0x20 && b < 0x7f;
}

// Works in whole rows: done advances by a full row even past the end, while shown counts what the
// dot address has to skip. The number radices pad a last, short row with blanks so that its text
// column stays aligned; text mode fills it with the bytes that follow the range.
void mon_memory_display(int radix, unsigned int start, unsigned int end)
{
    int columns, rows;
    mon_console_size(&columns, &rows);
    int items;
    long default_len;
    if (radix == e_text) {
        items = 40;
        default_len = 128;
    } else {
        // Four hexadecimal items take 17 columns: four times three for the numbers, one extra gap
        // and four characters of text. With 80 columns this gives 4 * 68 / 17 = 16 items; decimal
        // gives 68 / 5 = 13, cut to 12 by the next line, and binary 68 / 10 = 6, cut to 4.
        items = radix == e_hexadecimal ? 4 * (columns - 12) / 17 : (columns - 12) / (mon_radix_digits(radix) + 2);
        items -= items % 4;
        // A narrow pane still shows one item and one line at a time.
        if (items < 1)
            items = 1;
        // A pane of 25 rows gives 9 lines, so a hexadecimal listing without an end shows 9 * 16 =
        // 144 bytes.
        int lines = (rows - 6) / 2;
        if (lines < 1)
            lines = 1;
        default_len = (long)lines * items;
    }
    long len = mon_evaluate_address_range(&start, &end, 0, (WORD)(default_len > 0xffff ? 0xffff : default_len));
    if (len < 0) {
        mon_out("Invalid range.\n");
        return;
    }
    int space = mon_addr_space(start);
    unsigned int addr = start;
    long done = 0;
    long shown = 0;
    while (done < len && !mon_state.stop_output) {
        mon_out(">%s:%04x ", mon_memspace_prefix(space), mon_addr_location(addr));
        BYTE line[256];
        int in_range = 0;
        for (int i = 0; i < items; i++) {
            WORD a = (WORD)(mon_addr_location(addr) + i);
            bool past = done + i >= len;
            BYTE b = 0;
            if (!past || radix == e_text)
                b = mon_get_mem_val(space, a);
            // The bound keeps a very wide pane from writing past the end of line; text below has
            // one more place for the terminating zero.
            if (!past && in_range < (int)sizeof(line))
                line[in_range++] = b;
            switch (radix) {
            case e_text:
                mon_out("%c", charset_petscii_to_ascii(b, 1));
                break;
            case e_hexadecimal:
                // The gap before each group of four is printed for blank items too, or the text
                // column of a short row would shift to the left.
                if ((done + i) % 4 == 0)
                    mon_out(" ");
                if (past)
                    mon_out("   ");
                else
                    mon_out("%02x ", b);
                break;
            case e_decimal:
                if (past)
                    mon_out("    ");
                else
                    mon_out("%3d ", b);
                break;
            case e_octal:
                if (past)
                    mon_out("    ");
                else
                    mon_out("%03o ", b);
                break;
            default:
                if (past) {
                    mon_out("         ");
                } else {
                    char bits[10];
                    for (int bit = 0; bit < 8; bit++)
                        bits[bit] = (b & (0x80 >> bit)) ? '1' : '0';
                    bits[8] = ' ';
                    bits[9] = '\0';
                    mon_out("%s", bits);
                }
                break;
            }
        }
        if (radix != e_text) {
            char text[257];
            for (int i = 0; i < in_range; i++)
                text[i] = mon_is_printable(line[i]) ? (char)line[i] : '.';
            text[in_range] = '\0';
            mon_out("  %s", text);
        }
        mon_out("\n");
        long step = items;
        // Text rows count in full because their extra bytes were shown: the default of 128 bytes
        // prints four rows of 40, and the dot address moves on by 160.
        shown += radix == e_text ? step : (done + step > len ? len - done : step);
        done += step;
        mon_inc_addr_location(&addr, (unsigned int)items);
    }
    // Counted from start, since addr has moved by whole rows: 20 bytes in rows of 16 leave addr 32
    // further on, but the dot address only 20.
    mon_state.dot_addr[space] = mon_new_addr(space, mon_addr_location(start) + (unsigned int)shown);
}

void mon_memory_display_data(unsigned int start, unsigned int end, int width, int height)
{
    // Without an end one pattern is shown: 8 by 8 takes 8 bytes, 24 by 21 takes 63.
    long len = mon_evaluate_address_range(&start, &end, 0, (WORD)(width * height / 8));
    if (len < 0) {
        mon_out("Invalid range.\n");
        return;
    }
    int space = mon_addr_space(start);
    unsigned int addr = start;
    long done = 0;
    // At least one byte per line, or a width below 8 would never advance done and the outer loop
    // would not end.
    int bytes_per_line = width / 8 > 0 ? width / 8 : 1;
    while (done < len && !mon_state.stop_output) {
        // Each round of the outer loop prints one pattern of height lines and an empty line; a
        // longer range goes on with the next pattern directly behind it.
        for (int y = 0; y < height && done < len && !mon_state.stop_output; y++) {
            mon_out(">%s:%04x ", mon_memspace_prefix(space), mon_addr_location(addr));
            for (int x = 0; x < bytes_per_line && done < len; x++) {
                BYTE b = mon_get_mem_val(space, mon_addr_location(addr));
                char bits[9];
                for (int bit = 0; bit < 8; bit++)
                    bits[bit] = (b & (0x80 >> bit)) ? '.' : '*';
                bits[8] = '\0';
                mon_out("%s", bits);
                mon_inc_addr_location(&addr, 1);
                done++;
            }
            mon_out("\n");
        }
        mon_out("\n");
    }
    mon_state.dot_addr[space] = addr;
}

void mon_display_io_regs()
{
    int space = mon_state.default_memspace;
    MonitorInterface *mi = mon_state.interfaces[space];
    if (mi == nullptr || mi->mem_ioreg_list_get == nullptr)
        return;
    // The whole chain is released below with a single free, so the interface has to hand it out as
    // one block from malloc.
    MonitorIoRegion *list = mi->mem_ioreg_list_get(mi->cpu_second);
    for (MonitorIoRegion *r = list; r && !mon_state.stop_output; r = r->next) {
        mon_out("%s:\n", r->name);
        // Both ends carry the same space, so the region is listed exactly as given. As a side
        // effect the dot address ends up behind the last region listed.
        mon_memory_display(e_hexadecimal, mon_new_addr(space, r->start), mon_new_addr(space, r->end));
    }
    free(list);
}

void mon_show_screen()
{
    WORD base;
    BYTE rows, columns;
    mem_get_screen_parameter(&base, &rows, &columns);
    for (int r = 0; r < rows && !mon_state.stop_output; r++) {
        for (int c = 0; c < columns; c++) {
            // Reads through the bank selected for the computer's space, so the bank command
            // decides what is seen here.
            BYTE b = mon_get_mem_val(e_comp_space, base);
            mon_out("%c", charset_petscii_to_ascii(b, 1));
            base++;
        }
        mon_out("\n");
    }
}

// --- changing memory -------------------------------------------------------------

void mon_memory_fill(unsigned int start, unsigned int end)
{
    // Without an end the data is written once, as its length is the default length.
    long len = mon_evaluate_address_range(&start, &end, 0, (WORD)mon_state.data_list_length);
    if (len < 0) {
        mon_out("Invalid range.\n");
        mon_clear_buffer();
        return;
    }
    int space = mon_addr_space(start);
    if (mon_state.data_list_length > 0) {
        // The data repeats until the range is full: aa bb over five bytes writes aa bb aa bb aa.
        for (long i = 0; i < len; i++)
            mon_set_mem_val(space, (WORD)(mon_addr_location(start) + i),
                            mon_state.data_list[i % mon_state.data_list_length]);
    }
    mon_clear_buffer();
}

// The source range (required) and the destination of move and compare;
// the length, or -1 after the message.
static long mon_source_and_destination(unsigned int *start, unsigned int *end, unsigned int *dest)
{
    // With a required range, a missing start or ends in different spaces give -1, so the default
    // length of 0 is not used.
    long len = mon_evaluate_address_range(start, end, 1, 0);
    if (len < 0) {
        mon_out("Invalid range.\n");
        return -1;
    }
    mon_evaluate_default_addr(dest);
    return len;
}

// Source and destination may lie in different spaces, for instance to copy from a drive to the
// computer. Both sides wrap at $ffff independently.
void mon_memory_move(unsigned int start, unsigned int end, unsigned int dest)
{
    long len = mon_source_and_destination(&start, &end, &dest);
    if (len < 0)
        return;
    int src_space = mon_addr_space(start);
    int dest_space = mon_addr_space(dest);
    // Read all first: overlapping ranges copy right in both directions.
    std::vector<BYTE> buf((size_t)len);
    for (long i = 0; i < len; i++)
        buf[(size_t)i] = mon_get_mem_val(src_space, (WORD)(mon_addr_location(start) + i));
    for (long i = 0; i < len; i++)
        mon_set_mem_val(dest_space, (WORD)(mon_addr_location(dest) + i), buf[(size_t)i]);
}

// Prints a line for each differing pair and nothing for equal ranges. Both sides are read anew for
// each position.
void mon_memory_compare(unsigned int start, unsigned int end, unsigned int dest)
{
    long len = mon_source_and_destination(&start, &end, &dest);
    if (len < 0)
        return;
    int src_space = mon_addr_space(start);
    int dest_space = mon_addr_space(dest);
    for (long i = 0; i < len && !mon_state.stop_output; i++) {
        WORD s = (WORD)(mon_addr_location(start) + i);
        WORD d = (WORD)(mon_addr_location(dest) + i);
        BYTE a = mon_get_mem_val(src_space, s);
        BYTE b = mon_get_mem_val(dest_space, d);
        if (a != b)
            mon_out("$%04x $%04x: %02x %02x\n", s, d, a, b);
    }
}

void mon_memory_hunt(unsigned int start, unsigned int end)
{
    long len = mon_evaluate_address_range(&start, &end, 1, 0xffff);
    int n = mon_state.data_list_length;
    // A range shorter than the data cannot hold a match and is refused like a bad one; an empty
    // data list would also divide by zero in the window arithmetic.
    if (len < 0 || len < n || n == 0) {
        mon_out("Invalid range.\n");
        mon_clear_buffer();
        return;
    }
    int space = mon_addr_space(start);
    WORD first = mon_addr_location(start);
    // A window of n bytes slides along; each byte is read once.
    std::vector<BYTE> window((size_t)n);
    // Loads all but the last byte of the first window; the loop below reads that one itself.
    for (int i = 0; i < n - 1; i++)
        window[(size_t)i] = mon_get_mem_val(space, (WORD)(first + i));
    for (long pos = 0; pos + n <= len && !mon_state.stop_output; pos++) {
        // The window is a ring in which the new byte replaces the one that dropped out. With n =
        // 3, position 1 puts byte 3 into slot 0, and the comparison then starts at slot 1 and runs
        // 1, 2, 0.
        window[(size_t)((pos + n - 1) % n)] = mon_get_mem_val(space, (WORD)(first + pos + n - 1));
        bool match = true;
        for (int i = 0; i < n && match; i++)
            match = window[(size_t)((pos + i) % n)] == mon_state.data_list[i];
        if (match)
            mon_out("%04x\n", (WORD)(first + pos));
    }
    mon_clear_buffer();
}

// --- numbers and settings ----------------------------------------------------------

void mon_print_convert(int value)
{
    // The unsigned copy makes a negative value take the widest forms below. For 300 the output is
    // +300, $012c, 0454 and 0001 00101100.
    unsigned int v = (unsigned int)value;
    mon_out("+%d\n", value);
    mon_out(v < 256 ? "$%02x\n" : "$%04x\n", v);
    mon_out(v < 512 ? "0%03o\n" : "0%06o\n", v);
    int bits = v < 256 ? 8 : v < 4096 ? 12 : 16;
    char text[20];
    int n = 0;
    for (int bit = bits - 1; bit >= 0; bit--) {
        text[n++] = (v >> bit) & 1 ? '1' : '0';
        // Sets the high bits apart from the low byte; with 8 bits this place is not reached.
        if (bit == 8)
            text[n++] = ' ';
    }
    text[n] = '\0';
    mon_out("%s\n", text);
}

// Sets register 3, the program counter that mon_current_pc reads, and asks the command loop to
// leave, so the processor goes on from the new address.
void mon_jump(unsigned int addr)
{
    mon_evaluate_default_addr(&addr);
    mon_state.current_cpu.register_set(mon_addr_space(addr), 3, mon_addr_location(addr));
    mon_state.exit_request = 1;
}

void mon_bank(int memspace, const char *name)
{
    if (memspace == e_default_space)
        memspace = mon_state.default_memspace;
    MonitorInterface *mi = mon_state.interfaces[memspace];
    if (mi == nullptr || mi->mem_bank_list == nullptr) {
        mon_out("Banks not available in this memspace\n");
        return;
    }
    if (name) {
        int bank = mi->mem_bank_from_name ? mi->mem_bank_from_name(name) : -1;
        if (bank < 0) {
            mon_out("Unknown bank name `%s'\n", name);
            return;
        }
        // Kept in the interface, where mon_get_mem_val and mon_set_mem_val look it up at each
        // access, so the choice holds for later commands on this space.
        mi->current_bank = bank;
        return;
    }
    mon_out("Available banks (some may be equivalent to others):\n");
    for (const char **b = mi->mem_bank_list(); b && *b; b++)
        mon_out("%s\t", *b);
    mon_out("\n");
}

// Returns a new string that the caller frees. An absolute name, or any name while no directory has
// been set, is copied unchanged.
char *mon_resolve_path(const char *name)
{
    if (name[0] == '/' || mon_state.directory == nullptr)
        return util_format("%s", name);
    return util_format("%s/%s", mon_state.directory, name);
}

void mon_change_dir(const char *path)
{
    // The monitor's own directory: the rest of the program keeps the
    // process's, on which its relative paths depend.
    char *full = mon_resolve_path(path);
    struct stat st;
    char *real = nullptr;
    // The directory must exist and be searchable. realpath with a null buffer allocates its
    // result, which mon_state.directory owns from then on.
    if (stat(full, &st) == 0 && S_ISDIR(st.st_mode) && access(full, X_OK) == 0)
        real = realpath(full, nullptr);
    free(full);
    if (real == nullptr) {
        mon_out("Cannot change to directory `%s':\n", path);
        return;
    }
    // Replaced only after the new path has been resolved, so a failed change keeps the old
    // directory.
    free(mon_state.directory);
    mon_state.directory = real;
    mon_out("Changing to directory: `%s'\n", path);
}

void mon_stack_up(int count)
{
    mon_out("Going up %d stack frame(s).\n", count < 0 ? 1 : count);
}

void mon_stack_down(int count)
{
    mon_out("Going down %d stack frame(s).\n", count < 0 ? 1 : count);
}
