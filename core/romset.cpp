// ROM sets. A single set is a file of name=value lines exactly as inside a
// section of the settings file. The archive keeps several named sets in
// memory and in a text file of items:
//
//   name
//   {
//       KernalName="kernal"
//       DosName1541="dos1541"
//   }
//
// Leading blanks and tabs are ignored; empty lines and "#" lines may come
// before an item's name. An item read again under a name already in the
// archive replaces that item's entries. Entries are kept as text and applied
// only when an item is selected, so an archive may name settings this build
// does not have (they are passed over).
#include "core/romset.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"

// Lines of the archive are read in pieces of at most 255 characters.
static constexpr int ROMSET_LINE_SIZE = 256;
static constexpr int ROMSET_ARCHIVE_GROW = 4;

struct RomsetEntry {
    char *text;
    RomsetEntry *next;
};

struct RomsetItem {
    char *name;
    RomsetEntry *entries;  // in file order
};

static RomsetItem *romset_items = nullptr;
static int romset_num_items = 0;
static int romset_max_items = 0;

/* ------------------------------------------------------------------------ */
/* Single ROM set files. */

int romset_load(const char *filename)
{
    if (filename == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "ROM set filename is NULL!");
        return -1;
    }

    char *path = nullptr;
    FILE *f = sysfile_open(filename, &path, "r");
    if (f == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Could not open file '%s' for reading (%s)!", filename,
                    strerror(errno));
        return -1;
    }

    log_message(LOG_HANDLE_DEFAULT, "Loading ROM set from file '%s'", filename);

    int result = resources_read_section(f, path, 1) < 0 ? 1 : 0;

    fclose(f);
    free(path);
    return result;
}

int romset_dump(const char *filename, const char *const *resource_list)
{
    FILE *f = fopen(filename, "w");
    if (f == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Could not open file '%s' for writing (%s)!", filename,
                    strerror(errno));
        return -1;
    }

    log_message(LOG_HANDLE_DEFAULT, "Dumping ROM set to file '%s'", filename);

    for (const char *const *name = resource_list; *name != nullptr; name++)
        resources_print_entry(f, *name);

    return fclose(f) == 0 ? 0 : -1;
}

/* ------------------------------------------------------------------------ */
/* The archive in memory. */

static void romset_free_entries(RomsetEntry *e)
{
    while (e != nullptr) {
        RomsetEntry *next = e->next;
        free(e->text);
        free(e);
        e = next;
    }
}

static int romset_find_item(const char *name)
{
    for (int i = 0; i < romset_num_items; i++) {
        if (strcmp(romset_items[i].name, name) == 0)
            return i;
    }
    return -1;
}

// The item of that name, emptied, or a new one at the end.
static RomsetItem *romset_item_for(const char *name)
{
    int i = romset_find_item(name);
    if (i >= 0) {
        romset_free_entries(romset_items[i].entries);
        romset_items[i].entries = nullptr;
        return &romset_items[i];
    }
    if (romset_num_items == romset_max_items) {
        romset_max_items += ROMSET_ARCHIVE_GROW;
        romset_items = static_cast<RomsetItem *>(
            xrealloc(romset_items, sizeof(RomsetItem) * (size_t)romset_max_items));
    }
    RomsetItem *item = &romset_items[romset_num_items++];
    item->name = stralloc(name);
    item->entries = nullptr;
    return item;
}

static void romset_append_entry(RomsetEntry **tail, const char *text)
{
    RomsetEntry *e = static_cast<RomsetEntry *>(xmalloc(sizeof(RomsetEntry)));
    e->text = stralloc(text);
    e->next = nullptr;
    *tail = e;
}

// Next piece of a line with leading blanks and tabs skipped and the line end
// dropped; null at end of file.
static char *romset_read_line(char *buf, FILE *f, int *line_num)
{
    if (fgets(buf, ROMSET_LINE_SIZE, f) == nullptr)
        return nullptr;
    (*line_num)++;
    size_t len = strlen(buf);
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r'))
        buf[--len] = '\0';
    char *p = buf;
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

int romset_archive_load(const char *filename, int autoselect)
{
    FILE *f = fopen(filename, "r");
    if (f == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Could not open file '%s' for reading!", filename);
        return -1;
    }

    log_message(LOG_HANDLE_DEFAULT, "Loading ROM sets from file '%s'", filename);

    char buf[ROMSET_LINE_SIZE];
    char *first = nullptr;
    int line_num = 0;
    int result = 0;
    char *line;

    while ((line = romset_read_line(buf, f, &line_num)) != nullptr) {
        if (*line == '\0' || *line == '#')
            continue;

        char *name = stralloc(line);
        line = romset_read_line(buf, f, &line_num);
        if (line == nullptr || *line != '{') {
            log_warning(LOG_HANDLE_DEFAULT, "Parse error at line %d", line_num);
            free(name);
            result = -1;
            break;
        }

        // Read the entries first, so an item cut short by the end of the
        // file does not replace a complete one.
        RomsetEntry *entries = nullptr, **tail = &entries;
        int closed = 0;
        while ((line = romset_read_line(buf, f, &line_num)) != nullptr) {
            if (*line == '}') {
                closed = 1;
                break;
            }
            if (*line == '\0')
                continue;
            romset_append_entry(tail, line);
            tail = &(*tail)->next;
        }
        if (!closed) {
            log_warning(LOG_HANDLE_DEFAULT, "Parse error at line %d", line_num);
            romset_free_entries(entries);
            free(name);
            result = -1;
            break;
        }

        RomsetItem *item = romset_item_for(name);
        item->entries = entries;
        if (first == nullptr)
            first = stralloc(name);
        free(name);
    }

    fclose(f);
    if (result == 0 && autoselect && first != nullptr)
        romset_archive_item_select(first);
    free(first);
    return result;
}

static void romset_write_item(FILE *f, const RomsetItem *item)
{
    fprintf(f, "%s\n", item->name);
    fprintf(f, "{\n");
    for (const RomsetEntry *e = item->entries; e != nullptr; e = e->next)
        fprintf(f, "\t%s\n", e->text);
    fprintf(f, "}\n");
}

int romset_archive_save(const char *filename)
{
    FILE *f = fopen(filename, "w");
    if (f == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Could not open file '%s' for writing!", filename);
        return -1;
    }

    log_message(LOG_HANDLE_DEFAULT, "Saving ROM sets to file '%s'", filename);

    for (int i = 0; i < romset_num_items; i++)
        romset_write_item(f, &romset_items[i]);
    return fclose(f) == 0 ? 0 : -1;
}

int romset_archive_item_save(const char *filename, const char *romset_name)
{
    int i = romset_find_item(romset_name);
    if (i < 0)
        return -1;

    FILE *f = fopen(filename, "w");
    if (f == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Could not open file '%s' for writing", filename);
        return -1;
    }
    romset_write_item(f, &romset_items[i]);
    return fclose(f) == 0 ? 0 : -1;
}

int romset_archive_item_select(const char *romset_name)
{
    int i = romset_find_item(romset_name);
    if (i < 0)
        return -1;

    for (const RomsetEntry *e = romset_items[i].entries; e != nullptr; e = e->next) {
        const char *eq = strchr(e->text, '=');
        if (eq == nullptr)
            continue;
        char *name = static_cast<char *>(xmalloc((size_t)(eq - e->text) + 1));
        memcpy(name, e->text, (size_t)(eq - e->text));
        name[eq - e->text] = '\0';

        // The value with every double quote removed.
        char *value = stralloc(eq + 1);
        char *q = value;
        for (const char *p = value; *p; p++) {
            if (*p != '"')
                *q++ = *p;
        }
        *q = '\0';

        switch (resources_query_type(name)) {
            case RES_INTEGER:
                resources_set_value(name, (int)strtol(value, nullptr, 10));
                break;
            case RES_STRING:
                resources_set_value(name, (const char *)value);
                break;
            default:
                break;  // not a setting of this build: passed over
        }
        free(value);
        free(name);
    }
    return 0;
}

int romset_archive_item_create(const char *romset_name, const char *const *resource_list)
{
    RomsetItem *item = romset_item_for(romset_name);
    RomsetEntry **tail = &item->entries;

    for (const char *const *name = resource_list; *name != nullptr; name++) {
        char entry[ROMSET_LINE_SIZE];
        switch (resources_query_type(*name)) {
            case RES_INTEGER: {
                int value;
                if (resources_get_value(*name, &value) < 0)
                    continue;
                snprintf(entry, sizeof entry, "%s=%d", *name, value);
                break;
            }
            case RES_STRING: {
                const char *value;
                if (resources_get_value(*name, &value) < 0)
                    continue;
                snprintf(entry, sizeof entry, "%s=\"%s\"", *name, value != nullptr ? value : "");
                break;
            }
            default:
                continue;
        }
        romset_append_entry(tail, entry);
        tail = &(*tail)->next;
    }
    return 0;
}

int romset_archive_item_delete(const char *romset_name)
{
    int i = romset_find_item(romset_name);
    if (i < 0)
        return -1;
    free(romset_items[i].name);
    romset_free_entries(romset_items[i].entries);
    memmove(&romset_items[i], &romset_items[i + 1], sizeof(RomsetItem) * (size_t)(romset_num_items - i - 1));
    romset_num_items--;
    return 0;
}

int romset_archive_clear()
{
    for (int i = 0; i < romset_num_items; i++) {
        free(romset_items[i].name);
        romset_free_entries(romset_items[i].entries);
    }
    free(romset_items);
    romset_items = nullptr;
    romset_num_items = romset_max_items = 0;
    return 0;
}

int romset_archive_get_number()
{
    return romset_num_items;
}

const char *romset_archive_get_item(int number)
{
    if (number < 0 || number >= romset_num_items)
        return nullptr;
    return romset_items[number].name;
}
