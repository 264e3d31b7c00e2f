// The "ascii" printer driver: the machine's bytes go to the output as they
// are, except that a carriage return is followed by a line feed, so a text
// file reads as lines on the host.
#include "core/resources.h"
#include "media/printer.h"

namespace {

int ascii_open(unsigned int slot, int)
{
    PrinterOutputParams params = {480, 594, nullptr};
    return printer_output_open(slot, &params);
}

void ascii_close(unsigned int slot, int)
{
    printer_output_close(slot);
}

int ascii_putc(unsigned int slot, int, BYTE b)
{
    if (printer_output_putc(slot, b) < 0)
        return -1;
    if (b == 0x0d && printer_output_putc(slot, 0x0a) < 0)
        return -1;
    return 0;
}

int ascii_getc(unsigned int slot, int, BYTE *b)
{
    return printer_output_getc(slot, b);
}

void ascii_flush(unsigned int slot, int)
{
    printer_output_flush(slot);
}

const PrinterDriver ascii_driver = {"ascii", ascii_open, ascii_close, ascii_putc, ascii_getc, ascii_flush};

}  // namespace

int printer_ascii_init_resources()
{
    return printer_driver_register(&ascii_driver);
}
