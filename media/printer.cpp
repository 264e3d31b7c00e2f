// Printer plumbing (see printer.h): the driver and output registries and
// each slot's choice, the serial interface on devices 4 and 5, the user-port
// interface, and the printer settings and options.
//
// Per slot, `chosen` is what the settings name and `active` the record the
// slot works with; `active` takes `chosen` when the slot opens, and also at
// once while nothing is open, so a job never changes records half-way.
#include "media/printer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/c64cia2.h"
#include "media/serial.h"

namespace {

// Each registry is a fixed array; an eighth entry still fits and a ninth registration gets -1.
constexpr int PRINTER_MAX_DRIVERS = 8;
constexpr int PRINTER_MAX_OUTPUTS = 8;

// The registries keep the pointers they are given, so a registered record must outlive its
// registration. Entries fill upwards from index 0 in registration order, and the name search runs
// the same way.
const PrinterDriver *printer_drivers[PRINTER_MAX_DRIVERS];
int printer_num_drivers;
const PrinterOutput *printer_outputs[PRINTER_MAX_OUTPUTS];
int printer_num_outputs;

// Records are held by value, and printer_slots_clear fills all four, so the dispatchers can call
// through `active` without testing for null. Driver and output have separate open flags because a
// driver opens its output itself, through printer_output_open, from inside its own open.
struct PrinterSlot {
    PrinterDriver chosen_driver;
    PrinterDriver active_driver;
    PrinterOutput chosen_output;
    PrinterOutput active_output;
    int driver_open;  // between printer_driver_open and _close
    int output_open;
};
PrinterSlot printer_slots[PRINTER_SLOTS];

// The names as the settings show them. They are replaced only once the slot has accepted the name,
// so a rejected name leaves the old text.
char *printer_driver_name[PRINTER_SLOTS];
char *printer_output_name[PRINTER_SLOTS];

// Serial interface.
LogHandle printer_serial_log = LOG_HANDLE_DEFAULT;
// The serial arrays have two entries, indexed by slot: 0 is device 4 and 1 is device 5.
// PRINTER_SLOT_USERPORT (2) would run past their end.
int printer_serial_enabled[2];
// Set by an OPEN from the machine or by the first byte sent without one. The write, close and
// flush callbacks consult it before they call the driver.
int printer_serial_open[2];
// The last open failed and was logged: each byte after it retries the open
// (the output may be set right meanwhile) without logging it again.
int printer_serial_failed[2];

// User port.
int printer_userport_enabled;  // the setting
// Can be 0 while the setting is 1: a printer switched on before printer_init has its flag set but
// no driver open yet.
int printer_userport_ready;    // its driver is open
// The latest byte on port B. It may change any number of times; only the value present at the
// strobe edge is printed.
BYTE printer_userport_data;
int printer_userport_strobe;  // as CIA2 passes it: PA2 inverted, 0 while the pin is high

// Taken once in printer_resources_init, so a later change of working directory does not move the
// printouts. It stays empty when getcwd fails, and relative names are then passed on as they are.
std::string printer_start_dir;

// printer_init has run. Before it (settings file, command line) the outputs
// are not ready and later options may still name them, so the user-port
// printer switched on then opens in printer_init.
bool printer_started;

// Meant for slots 0 and 1 only, giving 4 and 5; the user-port slot has no serial device number.
int printer_device_of(unsigned int slot)
{
    return (int)slot + 4;
}

// The functions of a slot with no driver chosen. Because open returns -1, a serial open fails
// along the normal error path instead of calling through a null pointer.
int printer_no_driver_open(unsigned int, int)
{
    return -1;
}
void printer_no_driver_close(unsigned int, int)
{
}
int printer_no_driver_putc(unsigned int, int, BYTE)
{
    return -1;
}
int printer_no_driver_getc(unsigned int, int, BYTE *)
{
    return -1;
}
void printer_no_driver_flush(unsigned int, int)
{
}
// Never registered, so a search by name cannot return it; it is in place only until a first choice
// succeeds.
const PrinterDriver printer_no_driver = {"", printer_no_driver_open, printer_no_driver_close,
                                         printer_no_driver_putc, printer_no_driver_getc,
                                         printer_no_driver_flush};

// The same arrangement for outputs: a driver that opens its output on such a slot gets -1 and can
// pass the failure on.
int printer_no_output_open(unsigned int, PrinterOutputParams *)
{
    return -1;
}
void printer_no_output_close(unsigned int)
{
}
int printer_no_output_putc(unsigned int, BYTE)
{
    return -1;
}
int printer_no_output_getc(unsigned int, BYTE *)
{
    return -1;
}
int printer_no_output_flush(unsigned int)
{
    return -1;
}
const PrinterOutput printer_no_output = {"", printer_no_output_open, printer_no_output_close,
                                         printer_no_output_putc, printer_no_output_getc,
                                         printer_no_output_flush};

// Has to run before a slot is used, since the zero-initialised records hold null function
// pointers. It closes nothing: a job open at this point is simply forgotten.
void printer_slots_clear()
{
    for (PrinterSlot &s : printer_slots) {
        s.chosen_driver = s.active_driver = printer_no_driver;
        s.chosen_output = s.active_output = printer_no_output;
        s.driver_open = s.output_open = 0;
    }
}

// ------------------------------------------------------------------------
// Settings.

int printer_set_driver(const char *name, int slot)
{
    // The choice comes first and the text second. An unknown name returns here with both the
    // choice and the stored text unchanged.
    if (printer_driver_select_set(name, slot) < 0)
        return -1;
    util_replace_string(&printer_driver_name[slot], name);
    return 0;
}

int printer_set_output(const char *name, int slot)
{
    // During a job this changes the setting and `chosen` at once, while the open output keeps
    // receiving the bytes until it closes.
    if (printer_output_select_set(name, slot) < 0)
        return -1;
    util_replace_string(&printer_output_name[slot], name);
    return 0;
}

int printer_serial_set_enabled(int value, int slot)
{
    int on = value ? 1 : 0;
    // An unchanged value must stop here: attaching again would clear printer_serial_open and lose
    // track of a job in progress.
    if (on == printer_serial_enabled[slot])
        return 0;
    // The flag is stored only after the attach or detach succeeded, so on failure the setting
    // still shows the old state.
    if (on ? printer_serial_attach((unsigned int)slot) < 0 : printer_serial_detach((unsigned int)slot) < 0)
        return -1;
    printer_serial_enabled[slot] = on;
    return 0;
}

int printer_userport_set_enabled(int value, int)
{
    int on = value ? 1 : 0;
    if (on == printer_userport_enabled)
        return 0;
    if (on) {
        if (printer_started) {
            // A failed open returns before printer_userport_enabled changes, so the setting stays
            // 0 and switching on again makes a new attempt.
            if (printer_driver_open(PRINTER_SLOT_USERPORT, 4) < 0)
                return -1;
            printer_userport_ready = 1;
        }
    } else {
        // Switched on and off again before printer_init, the printer was never opened, so there is
        // nothing to close.
        if (printer_userport_ready)
            printer_driver_close(PRINTER_SLOT_USERPORT, 4);
        printer_userport_ready = 0;
    }
    printer_userport_enabled = on;
    return 0;
}

// The last number of each entry is the slot handed to the setter and must match the index of the
// name beside it. The setter accepts only registered outputs, so "text" has to be registered
// before this list.
const Resource printer_output_resources[] = {
    resource_string("Printer4Output", "text", &printer_output_name[0], printer_set_output, 0),
    resource_string("Printer5Output", "text", &printer_output_name[1], printer_set_output, 1),
    resource_string("PrinterUserportOutput", "text", &printer_output_name[2], printer_set_output, 2),
    RESOURCE_LIST_END,
};

// Same layout as the outputs. "ascii" must already be registered when its name is set, which is
// why printer_resources_init registers the drivers first.
const Resource printer_driver_resources[] = {
    resource_string("Printer4Driver", "ascii", &printer_driver_name[0], printer_set_driver, 0),
    resource_string("Printer5Driver", "ascii", &printer_driver_name[1], printer_set_driver, 1),
    resource_string("PrinterUserportDriver", "ascii", &printer_driver_name[2], printer_set_driver, 2),
    RESOURCE_LIST_END,
};

const Resource printer_serial_resources[] = {
    resource_int("Printer4", 0, &printer_serial_enabled[0], printer_serial_set_enabled, 0),
    resource_int("Printer5", 0, &printer_serial_enabled[1], printer_serial_set_enabled, 1),
    RESOURCE_LIST_END,
};

const Resource printer_userport_resources[] = {
    resource_int("PrinterUserport", 0, &printer_userport_enabled, printer_userport_set_enabled),
    RESOURCE_LIST_END,
};

const CmdlineOption printer_output_options[] = {
    {"-pr4output", SET_RESOURCE, 1, nullptr, 0, "Printer4Output", 0, "<name>",
     "Specify name of output device for device #4"},
    {"-pr5output", SET_RESOURCE, 1, nullptr, 0, "Printer5Output", 0, "<name>",
     "Specify name of output device for device #5"},
    {"-pruseroutput", SET_RESOURCE, 1, nullptr, 0, "PrinterUserportOutput", 0, "<name>",
     "Specify name of output device for the userport printer"},
    CMDLINE_LIST_END,
};

const CmdlineOption printer_driver_options[] = {
    {"-pr4drv", SET_RESOURCE, 1, nullptr, 0, "Printer4Driver", 0, "<name>",
     "Specify name of printer driver for device #4"},
    {"-pr5drv", SET_RESOURCE, 1, nullptr, 0, "Printer5Driver", 0, "<name>",
     "Specify name of printer driver for device #5"},
    {"-pruserdrv", SET_RESOURCE, 1, nullptr, 0, "PrinterUserportDriver", 0, "<name>",
     "Specify name of printer driver for the userport printer"},
    CMDLINE_LIST_END,
};

// These options take no argument: the number after the resource name is the value stored, 1 for
// the "-" form and 0 for the "+" form.
const CmdlineOption printer_serial_options[] = {
    {"-printer4", SET_RESOURCE, 0, nullptr, 0, "Printer4", 1, nullptr, "Enable the IEC device #4 printer emulation"},
    {"+printer4", SET_RESOURCE, 0, nullptr, 0, "Printer4", 0, nullptr, "Disable the IEC device #4 printer emulation"},
    {"-printer5", SET_RESOURCE, 0, nullptr, 0, "Printer5", 1, nullptr, "Enable the IEC device #5 printer emulation"},
    {"+printer5", SET_RESOURCE, 0, nullptr, 0, "Printer5", 0, nullptr, "Disable the IEC device #5 printer emulation"},
    CMDLINE_LIST_END,
};

const CmdlineOption printer_userport_options[] = {
    {"-pruser", SET_RESOURCE, 0, nullptr, 0, "PrinterUserport", 1, nullptr, "Enable the userport printer emulation"},
    {"+pruser", SET_RESOURCE, 0, nullptr, 0, "PrinterUserport", 0, nullptr, "Disable the userport printer emulation"},
    CMDLINE_LIST_END,
};

// ------------------------------------------------------------------------
// Serial interface callbacks; the first argument is not a drive here.

int printer_serial_open_slot(unsigned int slot, int secondary)
{
    if (printer_driver_open(slot, secondary) < 0) {
        // Only the first failure in a row is logged. With an output that cannot open, 100 bytes
        // sent without an OPEN give one "Auto-opening" message and one error, though the open is
        // tried 100 times.
        if (!printer_serial_failed[slot])
            log_error(printer_serial_log, "Couldn't open device #%i.", printer_device_of(slot));
        printer_serial_failed[slot] = 1;
        return -1;
    }
    printer_serial_failed[slot] = 0;
    printer_serial_open[slot] = 1;
    return 0;
}

int printer_serial_open_callback(unsigned int slot, int secondary)
{
    // A second OPEN reports success and leaves the running job alone, even when its secondary
    // address differs.
    if (printer_serial_open[slot]) {
        log_error(printer_serial_log, "Open printer #%i while still open - ignoring.", printer_device_of(slot));
        return 0;
    }
    printer_serial_failed[slot] = 0;  // an OPEN from the machine reports anew
    return printer_serial_open_slot(slot, secondary);
}

int printer_serial_write_callback(unsigned int slot, BYTE b, int secondary)
{
    // The machine may send data without an OPEN. The byte that triggers the open is not lost: once
    // the driver is open it goes on to printer_driver_putc like those after it.
    if (!printer_serial_open[slot]) {
        if (!printer_serial_failed[slot])
            log_message(printer_serial_log, "Auto-opening printer #%i.", printer_device_of(slot));
        if (printer_serial_open_slot(slot, secondary) < 0)
            return -1;
    }
    return printer_driver_putc(slot, secondary, b);
}

int printer_serial_close_callback(unsigned int slot, int secondary)
{
    // A CLOSE without an open job is logged but still returns 0. After a real close the flag
    // drops, so the next byte or OPEN starts a new job.
    if (printer_serial_open[slot]) {
        printer_driver_close(slot, secondary);
        printer_serial_open[slot] = 0;
    } else {
        log_error(printer_serial_log, "Close printer #%i while being closed - ignoring.", printer_device_of(slot));
    }
    return 0;
}

void printer_serial_flush_callback(unsigned int slot, int secondary)
{
    if (printer_serial_open[slot])
        printer_driver_flush(slot, secondary);
    else
        log_error(printer_serial_log, "Flush printer #%i while being closed - ignoring.", printer_device_of(slot));
}

// The callbacks carry no device number and their Vdrive argument is unused, so the slot is fixed
// at compile time: each device gets its own set of functions that forward to the shared ones.
template <unsigned int Slot>
struct PrinterSerialCallbacks {
    static int get(Vdrive *, BYTE *, int)
    {
        return 0x80;  // nothing can be read from a printer
    }
    static int put(Vdrive *, BYTE b, int secondary)
    {
        return printer_serial_write_callback(Slot, b, secondary);
    }
    // The file name and its length are ignored; only the secondary address reaches the driver.
    static int open(Vdrive *, const char *, int, int secondary)
    {
        return printer_serial_open_callback(Slot, secondary);
    }
    static int close(Vdrive *, int secondary)
    {
        return printer_serial_close_callback(Slot, secondary);
    }
    static void flush(Vdrive *, int secondary)
    {
        printer_serial_flush_callback(Slot, secondary);
    }
};

}  // namespace

// ------------------------------------------------------------------------
// Registries and dispatch.

int printer_driver_register(const PrinterDriver *driver)
{
    // Checked before the store, so a full registry is left intact and the caller gets -1.
    if (printer_num_drivers == PRINTER_MAX_DRIVERS)
        return -1;
    printer_drivers[printer_num_drivers++] = driver;
    return 0;
}

int printer_output_register(const PrinterOutput *output)
{
    if (printer_num_outputs == PRINTER_MAX_OUTPUTS)
        return -1;
    printer_outputs[printer_num_outputs++] = output;
    return 0;
}

// The comparison is exact, case included: "ASCII" does not find "ascii". A null name or a slot
// outside 0-2 is refused before the search.
int printer_driver_select_set(const char *name, int slot)
{
    if (name == nullptr || slot < 0 || slot >= PRINTER_SLOTS)
        return -1;
    for (int i = 0; i < printer_num_drivers; i++) {
        if (strcmp(printer_drivers[i]->name, name) == 0) {
            PrinterSlot &s = printer_slots[slot];
            s.chosen_driver = *printer_drivers[i];
            // If "mps803" is chosen while "ascii" is printing, only `chosen` changes here;
            // printer_driver_close later copies it to `active`.
            if (!s.driver_open)
                s.active_driver = s.chosen_driver;
            return 0;
        }
    }
    return -1;
}

int printer_output_select_set(const char *name, int slot)
{
    if (name == nullptr || slot < 0 || slot >= PRINTER_SLOTS)
        return -1;
    for (int i = 0; i < printer_num_outputs; i++) {
        if (strcmp(printer_outputs[i]->name, name) == 0) {
            PrinterSlot &s = printer_slots[slot];
            s.chosen_output = *printer_outputs[i];
            // Only the output's own flag counts here; whether the slot's driver is open makes no
            // difference.
            if (!s.output_open)
                s.active_output = s.chosen_output;
            return 0;
        }
    }
    return -1;
}

int printer_driver_open(unsigned int slot, int secondary)
{
    PrinterSlot &s = printer_slots[slot];
    // A slot that is already open keeps its record, so a repeated open reaches the same driver
    // that is handling the job.
    if (!s.driver_open)
        s.active_driver = s.chosen_driver;
    int rc = s.active_driver.open(slot, secondary);
    s.driver_open = rc >= 0;
    return rc;
}

void printer_driver_close(unsigned int slot, int secondary)
{
    PrinterSlot &s = printer_slots[slot];
    // Close must go to the old record before `active` is replaced; otherwise the newly chosen
    // driver would be asked to close a job it never opened.
    s.active_driver.close(slot, secondary);
    s.driver_open = 0;
    s.active_driver = s.chosen_driver;
}

int printer_driver_putc(unsigned int slot, int secondary, BYTE b)
{
    // The dispatchers check neither the slot number nor the open flag. The serial callbacks and
    // the user port keep track of that themselves, in printer_serial_open and
    // printer_userport_ready.
    return printer_slots[slot].active_driver.putc(slot, secondary, b);
}

int printer_driver_getc(unsigned int slot, int secondary, BYTE *b)
{
    return printer_slots[slot].active_driver.getc(slot, secondary, b);
}

void printer_driver_flush(unsigned int slot, int secondary)
{
    printer_slots[slot].active_driver.flush(slot, secondary);
}

int printer_output_open(unsigned int slot, PrinterOutputParams *params)
{
    PrinterSlot &s = printer_slots[slot];
    // Usually reached from a driver's open, which passes the page size in params. The choice is
    // taken up here, so a new output name applies from the next job.
    if (!s.output_open)
        s.active_output = s.chosen_output;
    int rc = s.active_output.open(slot, params);
    s.output_open = rc >= 0;
    return rc;
}

void printer_output_close(unsigned int slot)
{
    PrinterSlot &s = printer_slots[slot];
    // As with drivers, the output that holds the job is closed before the new choice replaces it.
    s.active_output.close(slot);
    s.output_open = 0;
    s.active_output = s.chosen_output;
}

int printer_output_putc(unsigned int slot, BYTE b)
{
    return printer_slots[slot].active_output.putc(slot, b);
}

int printer_output_getc(unsigned int slot, BYTE *b)
{
    return printer_slots[slot].active_output.getc(slot, b);
}

int printer_output_flush(unsigned int slot)
{
    return printer_slots[slot].active_output.flush(slot);
}

// ------------------------------------------------------------------------
// Host names.

char *printer_host_path(const char *name)
{
    // Matched exactly, colon and capitals included, and before the relative-name rule, which would
    // otherwise turn "LPT1:" into a file in the start directory.
    if (strcmp(name, "LPT1:") == 0)
        return stralloc("/dev/lp0");
    if (strcmp(name, "LPT2:") == 0)
        return stralloc("/dev/lp1");
    // With a start directory of /home/u, "out.txt" becomes "/home/u/out.txt", while "/tmp/out.txt"
    // stays as it is. Every return is a separate copy that the caller frees.
    if (name[0] == '/' || printer_start_dir.empty())
        return stralloc(name);
    return stralloc((printer_start_dir + "/" + name).c_str());
}

// ------------------------------------------------------------------------
// Serial interface.

int printer_serial_attach(unsigned int slot)
{
    // Cleared before the callbacks are registered, so the first byte or OPEN finds a closed device
    // and a failure is logged again.
    printer_serial_open[slot] = 0;
    printer_serial_failed[slot] = 0;
    int rc;
    // The slot is a template argument and must be a constant, so each device needs its own branch.
    if (slot == 0)
        rc = serial_attach_device(4, "Printer #4 device", PrinterSerialCallbacks<0>::get, PrinterSerialCallbacks<0>::put,
                                  PrinterSerialCallbacks<0>::open, PrinterSerialCallbacks<0>::close,
                                  PrinterSerialCallbacks<0>::flush);
    else
        rc = serial_attach_device(5, "Printer #5 device", PrinterSerialCallbacks<1>::get, PrinterSerialCallbacks<1>::put,
                                  PrinterSerialCallbacks<1>::open, PrinterSerialCallbacks<1>::close,
                                  PrinterSerialCallbacks<1>::flush);
    if (rc != 0) {
        log_error(printer_serial_log, "Cannot attach serial printer #%i.", printer_device_of(slot));
        return -1;
    }
    return 0;
}

int printer_serial_detach(unsigned int slot)
{
    // A job still open is finished before the device goes away, so that the driver can pass on
    // what it holds. The secondary address is -1 because no channel of the machine asked for this.
    if (printer_serial_open[slot]) {
        printer_driver_flush(slot, -1);
        printer_driver_close(slot, -1);
        printer_serial_open[slot] = 0;
    }
    serial_detach_device(printer_device_of(slot));
    return 0;
}

int printer_serial_late_init()
{
    // Stops at the first failure: when device 4 cannot be attached, device 5 is not tried.
    for (unsigned int slot = 0; slot < 2; slot++)
        if (printer_serial_enabled[slot] && printer_serial_attach(slot) < 0)
            return -1;
    return 0;
}

// ------------------------------------------------------------------------
// User port.

void printer_userport_write_data(BYTE b)
{
    printer_userport_data = b;
}

void printer_userport_write_strobe(int value)
{
    // Only the change from nonzero to 0 prints: the calls 1, 0, 0, 1, 0 print two bytes. The value
    // is PA2 inverted, so this is the moment the pin goes high.
    if (printer_userport_ready && printer_userport_strobe && !value) {
        printer_driver_putc(PRINTER_SLOT_USERPORT, 4, printer_userport_data);
        // FLAG acknowledges the byte to the machine.
        cia2_set_flag_line(1);
        // Back to 0 at once, so that the next byte can produce a fresh edge on the line.
        cia2_set_flag_line(0);
    }
    // Stored even while the printer is off, so one switched on later compares against the real
    // line state and not a stale one.
    printer_userport_strobe = value;
}

// ------------------------------------------------------------------------
// Start-up.

int printer_resources_init()
{
    if (printer_start_dir.empty()) {
        // With a null buffer, getcwd allocates the text itself, hence the free below, which
        // accepts null when the call failed.
        char *cwd = getcwd(nullptr, 0);
        if (cwd != nullptr)
            printer_start_dir = cwd;
        free(cwd);
    }
    // Starting the counts from zero lets a repeated call register the same records without using
    // up the eight places.
    printer_num_drivers = printer_num_outputs = 0;
    printer_slots_clear();
    // The order matters: both outputs are registered before the settings that name outputs, and
    // both drivers before the settings that name drivers. The chain stops at the first failure.
    if (printer_graphics_init_resources() < 0 || printer_text_init_resources() < 0
        || resources_register(printer_output_resources) < 0 || printer_ascii_init_resources() < 0
        || printer_mps803_init_resources() < 0 || resources_register(printer_driver_resources) < 0
        || resources_register(printer_serial_resources) < 0 || resources_register(printer_userport_resources) < 0)
        return -1;
    return 0;
}

// -pruser goes first: the parser takes a second prefix match met before
// the exact name as ambiguous, and -pruseroutput and -pruserdrv begin with it.
int printer_cmdline_options_init()
{
    if (cmdline_register_options(printer_userport_options) < 0 || printer_graphics_init_cmdline_options() < 0
        || printer_text_init_cmdline_options() < 0 || cmdline_register_options(printer_output_options) < 0
        || cmdline_register_options(printer_driver_options) < 0 || cmdline_register_options(printer_serial_options) < 0)
        return -1;
    return 0;
}

void printer_init()
{
    // These run before the open below: printer_graphics_init releases each slot's page without
    // writing it, so a job opened earlier would lose its output.
    printer_graphics_init();
    printer_text_init();
    mps803_init();
    printer_serial_log = log_open("Serial Interface");
    printer_started = true;
    if (printer_userport_enabled && !printer_userport_ready) {
        if (printer_driver_open(PRINTER_SLOT_USERPORT, 4) < 0) {
            log_error(LOG_HANDLE_DEFAULT, "Cannot open the userport printer; it stays switched off.");
            // The flag is cleared directly because nothing was opened that the setter would have
            // to close. Switching the printer on later tries the open again.
            printer_userport_enabled = 0;
        } else {
            printer_userport_ready = 1;
        }
    }
}

// A job in progress survives a machine reset: the driver, the output and the latched user-port
// state stay as they are.
void printer_reset()
{
}
