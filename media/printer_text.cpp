// The "text" printer output: bytes to a host file or printer device. Three
// devices are named by settings; each slot names the device it uses, and
// slots naming the same device share its open file, which closes when the
// last of them closes. A slot keeps the device it opened until it closes.
//
// A file is emptied by the first job of the run that prints to it; later
// jobs add to it, so one printout never wipes out an earlier one. An open
// that fails is logged once, not again for every byte that retries it,
// until an open of that device succeeds.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "media/printer.h"

namespace {

constexpr int TEXT_DEVICES = 3;

char *text_device_name[TEXT_DEVICES];
FILE *text_device_file[TEXT_DEVICES];
int text_slot_device[PRINTER_SLOTS];  // the settings
int text_open_device[PRINTER_SLOTS] = {-1, -1, -1};  // what each slot opened
std::vector<std::string> text_files_printed;  // host files this run has printed to
bool text_device_failed[TEXT_DEVICES];  // its last open failed and was logged
LogHandle text_log = LOG_HANDLE_DEFAULT;

int text_set_device_name(const char *name, int device)
{
    util_replace_string(&text_device_name[device], name);
    return 0;
}

int text_set_slot_device(int value, int slot)
{
    if (value < 0 || value > 3)
        return -1;
    text_slot_device[slot] = value;
    return 0;
}

const Resource text_resources[] = {
    resource_string("PrinterTextDevice1", "orbaprnt.out", &text_device_name[0], text_set_device_name, 0),
    resource_string("PrinterTextDevice2", "LPT1:", &text_device_name[1], text_set_device_name, 1),
    resource_string("PrinterTextDevice3", "LPT2:", &text_device_name[2], text_set_device_name, 2),
    resource_int("Printer4TextDevice", 0, &text_slot_device[0], text_set_slot_device, 0),
    resource_int("Printer5TextDevice", 0, &text_slot_device[1], text_set_slot_device, 1),
    resource_int("PrinterUserportTextDevice", 0, &text_slot_device[2], text_set_slot_device, 2),
    RESOURCE_LIST_END,
};

const CmdlineOption text_options[] = {
    {"-prtxtdev1", SET_RESOURCE, 1, nullptr, 0, "PrinterTextDevice1", 0, "<name>",
     "Specify name of printer text device or dump file"},
    {"-prtxtdev2", SET_RESOURCE, 1, nullptr, 0, "PrinterTextDevice2", 0, "<name>",
     "Specify name of printer text device or dump file"},
    {"-prtxtdev3", SET_RESOURCE, 1, nullptr, 0, "PrinterTextDevice3", 0, "<name>",
     "Specify name of printer text device or dump file"},
    {"-pr4txtdev", SET_RESOURCE, 1, nullptr, 0, "Printer4TextDevice", 0, "<0-2>",
     "Specify printer text output device for IEC printer #4"},
    {"-pr5txtdev", SET_RESOURCE, 1, nullptr, 0, "Printer5TextDevice", 0, "<0-2>",
     "Specify printer text output device for IEC printer #5"},
    {"-prusertxtdev", SET_RESOURCE, 1, nullptr, 0, "PrinterUserportTextDevice", 0, "<0-2>",
     "Specify printer text output device for userport printer"},
    CMDLINE_LIST_END,
};

FILE *text_file_of(unsigned int slot)
{
    int device = text_open_device[slot];
    return device >= 0 ? text_device_file[device] : nullptr;
}

int text_open(unsigned int slot, PrinterOutputParams *)
{
    int device = text_slot_device[slot];
    if (device < 0 || device >= TEXT_DEVICES || text_device_name[device] == nullptr
        || text_device_name[device][0] == 0)
        return -1;
    text_open_device[slot] = device;
    if (text_device_file[device] != nullptr)
        return 0;  // another slot prints there already
    char *path = printer_host_path(text_device_name[device]);
    // A printer device is written only; a file can be read back as well.
    bool host_device = strncmp(path, "/dev/", 5) == 0;
    bool again = std::find(text_files_printed.begin(), text_files_printed.end(), path) != text_files_printed.end();
    FILE *f = platform_sys.fopen(path, host_device ? "w" : again ? "a+" : "w+");
    if (f == nullptr) {
        if (!text_device_failed[device])
            log_error(text_log, "Cannot open printer output `%s': %s.", path, strerror(errno));
        text_device_failed[device] = true;
        free(path);
        text_open_device[slot] = -1;
        return -1;
    }
    text_device_failed[device] = false;
    if (!again)
        text_files_printed.push_back(path);
    free(path);
    text_device_file[device] = f;
    return 0;
}

void text_close(unsigned int slot)
{
    int device = text_open_device[slot];
    text_open_device[slot] = -1;
    if (device < 0 || text_device_file[device] == nullptr)
        return;
    for (int other : text_open_device)
        if (other == device)
            return;  // another slot still prints there: its bytes must not be lost
    if (platform_sys.fclose(text_device_file[device]) != 0)
        log_error(text_log, "Cannot write printer output `%s': %s.", text_device_name[device], strerror(errno));
    text_device_file[device] = nullptr;
}

int text_putc(unsigned int slot, BYTE b)
{
    FILE *f = text_file_of(slot);
    if (f == nullptr || platform_sys.fwrite(&b, 1, 1, f) != 1)
        return -1;
    return 0;
}

int text_getc(unsigned int slot, BYTE *b)
{
    FILE *f = text_file_of(slot);
    if (f == nullptr)
        return -1;
    int c = fgetc(f);
    if (c == EOF)
        return -1;
    *b = (BYTE)c;
    return 0;
}

int text_flush(unsigned int slot)
{
    FILE *f = text_file_of(slot);
    if (f == nullptr || platform_sys.fflush(f) != 0)
        return -1;
    return 0;
}

const PrinterOutput text_output = {"text", text_open, text_close, text_putc, text_getc, text_flush};

}  // namespace

int printer_text_init_resources()
{
    if (printer_output_register(&text_output) < 0)
        return -1;
    return resources_register(text_resources);
}

int printer_text_init_cmdline_options()
{
    return cmdline_register_options(text_options);
}

void printer_text_init()
{
    if (text_log == LOG_HANDLE_DEFAULT)
        text_log = log_open("Printer");
}
