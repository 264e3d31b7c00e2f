// Printers: a serial printer on device 4 (slot 0), one on device 5 (slot 1)
// and a printer on the user port (slot 2). Each slot has a driver, which
// interprets the byte stream ("ascii" passes it through, "mps803" turns it
// into rows of dots), and an output, where the result goes ("text": a host
// file or printer device, "graphics": page images). Drivers reach their
// output only through the printer_output_* dispatchers.
//
// Driver and output are chosen by name per slot. A slot keeps the record it
// opened until it closes, so a choice made during a job takes over at the
// next open: no byte ever reaches a driver or output that was not opened.
#pragma once

#include "core/types.h"

struct Palette;
struct ScreenshotDescriptor;

constexpr int PRINTER_SLOTS = 3;
constexpr int PRINTER_SLOT_USERPORT = 2;

struct PrinterOutputParams {
    unsigned int width;   // page width in dots
    unsigned int height;  // page height in dots (rows)
    Palette *palette;     // dot colours, or null for the output's own
};

struct PrinterDriver {
    const char *name;
    int (*open)(unsigned int slot, int secondary);  // 0 or negative
    void (*close)(unsigned int slot, int secondary);
    int (*putc)(unsigned int slot, int secondary, BYTE b);  // 0 or negative
    int (*getc)(unsigned int slot, int secondary, BYTE *b);
    void (*flush)(unsigned int slot, int secondary);
};

struct PrinterOutput {
    const char *name;
    int (*open)(unsigned int slot, PrinterOutputParams *params);  // 0 or -1
    void (*close)(unsigned int slot);
    int (*putc)(unsigned int slot, BYTE b);  // 0 or -1
    int (*getc)(unsigned int slot, BYTE *b);
    int (*flush)(unsigned int slot);
};

// Start-up, called by the machine.
int printer_resources_init();
int printer_cmdline_options_init();
void printer_init();
void printer_reset();  // changes nothing
// Registers the enabled serial printers with the serial device layer; 0 or
// -1. Called by serial_init.
int printer_serial_late_init();

// Registration (drivers and outputs register themselves, in this order).
int printer_driver_register(const PrinterDriver *driver);
int printer_output_register(const PrinterOutput *output);
// The first registered driver (output) named exactly name becomes the
// slot's choice; -1 for a name none has.
int printer_driver_select_set(const char *name, int slot);
int printer_output_select_set(const char *name, int slot);

int printer_driver_open(unsigned int slot, int secondary);
void printer_driver_close(unsigned int slot, int secondary);
int printer_driver_putc(unsigned int slot, int secondary, BYTE b);
int printer_driver_getc(unsigned int slot, int secondary, BYTE *b);
void printer_driver_flush(unsigned int slot, int secondary);
int printer_output_open(unsigned int slot, PrinterOutputParams *params);
void printer_output_close(unsigned int slot);
int printer_output_putc(unsigned int slot, BYTE b);
int printer_output_getc(unsigned int slot, BYTE *b);
int printer_output_flush(unsigned int slot);

// The serial interface (slots 0 and 1).
int printer_serial_attach(unsigned int slot);
int printer_serial_detach(unsigned int slot);

// The user port, through CIA2: port B is latched, and a strobe going from
// nonzero to 0 prints the latched byte and pulses CIA2's FLAG line.
void printer_userport_write_data(BYTE b);
void printer_userport_write_strobe(int value);

// A host name as the printer outputs open it: "LPT1:" and "LPT2:" are the
// printer devices /dev/lp0 and /dev/lp1; a relative name is taken in the
// working directory the program started in. New heap text.
char *printer_host_path(const char *name);

// Drivers and outputs (their own files).
int printer_ascii_init_resources();
int printer_mps803_init_resources();
int printer_text_init_resources();
int printer_text_init_cmdline_options();
void printer_text_init();  // opens the log "Printer"
int printer_graphics_init_resources();
int printer_graphics_init_cmdline_options();
void printer_graphics_init();
// The graphics output's line converter: row `row` of the slot's page, mode 0
// a palette index per dot (0 dot, 1 paper), mode 1 red, green, blue, 0.
void printer_graphics_output_convert_line(ScreenshotDescriptor *screenshot, BYTE *data, unsigned int row, int mode);
// Opens the "MPS-803" log, loads the font and the palette; -1 when the
// palette cannot be loaded.
int mps803_init();

// The MPS-803's state, one per slot, kept across jobs.
constexpr int MPS803_COLUMNS = 480;
constexpr int MPS803_ROWS = 7;
constexpr int MPS803_FONT_SIZE = 512 * 7;
struct Mps803State {
    BYTE line[MPS803_COLUMNS][MPS803_ROWS];  // 1 = dot
    int bitcnt;   // columns since bit-image mode or the repeat count began
    int repeatn;  // repeat count
    int pos;      // current column; past 479 the line is printed first
    int tab;      // parameter bytes still expected (0-2)
    BYTE tabc[2];
    int mode;     // MPS803_* flags
};
constexpr int MPS803_REVERSE = 0x01;
constexpr int MPS803_LOWER = 0x02;
constexpr int MPS803_BITMAP = 0x04;
constexpr int MPS803_DOUBLE = 0x08;
constexpr int MPS803_REPEAT = 0x10;
constexpr int MPS803_ESC = 0x20;
Mps803State *mps803_state(unsigned int slot);
void mps803_putc(Mps803State *state, unsigned int slot, BYTE c);
// The font (512 glyphs of 7 rows, dot columns in bits 7-2); tests load their own.
BYTE *mps803_font();
