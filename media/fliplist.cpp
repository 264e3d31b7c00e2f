// The fliplist (see fliplist.h).
//
// Each ring is doubly linked and circular; the head is its current entry.
// A new entry goes just before the head and becomes the head. Rings exist
// for units 8 and 9 only: requests for units 10 and 11 are logged and do
// nothing. File lines longer than the line buffer are skipped whole, never
// split into two names.
#include "media/fliplist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "media/attach.h"

// An entry owns its name and is linked from the moment it is inserted, so next and prev are never
// null; a lone entry points to itself.
struct FliplistEntry {
    FliplistEntry *next;
    FliplistEntry *prev;
    char *name;
    int unit;
};

static const char fliplist_header[] = "# Orba fliplist file";
// Includes the closing zero, so the longest name that can be loaded has 1023 characters.
constexpr int FLIPLIST_LINE_SIZE = 1024;

// Indexed by unit - 8; null means an empty ring.
static FliplistEntry *fliplist_heads[2];
// The entry the next fliplist_next_iterate call returns. There is one cursor for both rings, so
// only one walk can run at a time.
static FliplistEntry *fliplist_iterator;
static char *fliplist_current_image;
static int fliplist_current_unit = 8;

// The head slot of a unit's ring, or null (logged) for a unit without one.
static FliplistEntry **fliplist_ring(int unit)
{
    if (unit == 8 || unit == 9)
        return &fliplist_heads[unit - 8];
    log_message(LOG_HANDLE_DEFAULT, "Fliplist: unit %d has no fliplist.", unit);
    return nullptr;
}

void fliplist_set_current(int unit, const char *path)
{
    util_replace_string(&fliplist_current_image, path);
    fliplist_current_unit = unit;
}

// Expects a slot obtained from fliplist_ring and stores its own copy of name. Duplicates are not
// checked, so the same image can be in a ring twice.
static void fliplist_insert_head(FliplistEntry **head, const char *name, int unit)
{
    FliplistEntry *e = (FliplistEntry *)xmalloc(sizeof(FliplistEntry));
    e->name = stralloc(name);
    e->unit = unit;
    if (*head == nullptr) {
        e->next = e->prev = e;
    } else {
        // The old head's prev must be read before it is overwritten. With A as head and the ring
        // running A, B, adding C gives C, A, B: C's prev is B and B's next is C. In a ring of one,
        // the head is its own prev, so both of its links end up at the new entry.
        e->next = *head;
        e->prev = (*head)->prev;
        (*head)->prev->next = e;
        (*head)->prev = e;
    }
    *head = e;
}

// The argument is ignored: image and unit come from the current-image state, and nothing is added
// while no image has been set.
void fliplist_add_image(int)
{
    if (fliplist_current_image == nullptr || *fliplist_current_image == 0)
        return;
    FliplistEntry **head = fliplist_ring(fliplist_current_unit);
    if (head == nullptr)
        return;
    log_message(LOG_HANDLE_DEFAULT, "Adding `%s' to fliplist[%d]", fliplist_current_image, fliplist_current_unit);
    fliplist_insert_head(head, fliplist_current_image, fliplist_current_unit);
    fliplist_log_list(fliplist_current_unit);
}

static void fliplist_free_entry(FliplistEntry *e)
{
    std::free(e->name);
    std::free(e);
}

// Takes the entry out of its ring without freeing it; head must be the slot of that same ring.
// When the head itself goes, the entry after it becomes current.
static void fliplist_unlink(FliplistEntry **head, FliplistEntry *e)
{
    if (e->next == e) {
        *head = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        if (*head == e)
            *head = e->next;
    }
    // The caller frees the entry next, so a cursor left on it would dangle. Clearing it ends a
    // running walk early.
    if (fliplist_iterator == e)
        fliplist_iterator = nullptr;
}

// A null name removes the head. Otherwise the head is tested first and then the rest along next,
// and only the first match goes.
void fliplist_remove(int unit, const char *name)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr || *head == nullptr)
        return;
    FliplistEntry *e = *head;
    if (name == nullptr || std::strcmp(name, e->name) == 0) {
        log_message(LOG_HANDLE_DEFAULT, "Removing `%s' from fliplist[%d]", e->name, unit);
    } else {
        e = (*head)->next;
        while (e != *head && std::strcmp(e->name, name) != 0)
            e = e->next;
        if (e == *head) {
            log_message(LOG_HANDLE_DEFAULT, "Cannot remove `%s'; not found in fliplist[%d]", name, unit);
            return;
        }
    }
    fliplist_unlink(head, e);
    fliplist_free_entry(e);
    fliplist_log_list(unit);
}

// Steps the head first, forward for a nonzero direction and back for zero, then attaches the new
// head. The head stays moved even if the attach fails, and a ring of one attaches the same image
// again. An empty ring gives 0.
int fliplist_attach_head(int unit, int direction)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr || *head == nullptr)
        return 0;
    *head = direction ? (*head)->next : (*head)->prev;
    char *name = stralloc((*head)->name);  // the attach may change the ring's current image
    int result = attach_disk((*head)->unit, name);
    std::free(name);
    return result;
}

// Looks at a neighbour without moving the head; only the sign of step counts. The name returned
// still belongs to the entry and is valid until that entry is removed.
static const char *fliplist_name_at(int unit, int step)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr || *head == nullptr)
        return nullptr;
    FliplistEntry *e = step > 0 ? (*head)->next : step < 0 ? (*head)->prev : *head;
    return e->name;
}

const char *fliplist_get_head(int unit)
{
    return fliplist_name_at(unit, 0);
}

const char *fliplist_get_next(int unit)
{
    return fliplist_name_at(unit, 1);
}

const char *fliplist_get_prev(int unit)
{
    return fliplist_name_at(unit, -1);
}

// Returns the head itself and leaves the cursor on the entry after it, for fliplist_next_iterate
// to go on from.
FliplistEntry *fliplist_init_iterate(int unit)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr || *head == nullptr) {
        fliplist_iterator = nullptr;
        return nullptr;
    }
    fliplist_iterator = (*head)->next;
    return *head;
}

FliplistEntry *fliplist_next_iterate(int unit)
{
    FliplistEntry **head = fliplist_ring(unit);
    // Being back at the head means the whole ring has been returned. This compares with the head
    // of the given unit, so it must be the unit the walk was started with.
    if (head == nullptr || *head == nullptr || fliplist_iterator == nullptr || fliplist_iterator == *head)
        return nullptr;
    FliplistEntry *e = fliplist_iterator;
    fliplist_iterator = e->next;
    return e;
}

const char *fliplist_get_image(FliplistEntry *entry)
{
    return entry != nullptr ? entry->name : nullptr;
}

int fliplist_get_unit(FliplistEntry *entry)
{
    return entry != nullptr ? entry->unit : -1;
}

void fliplist_clear_list(int unit)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr)
        return;
    while (*head != nullptr) {
        FliplistEntry *e = *head;
        fliplist_unlink(head, e);
        fliplist_free_entry(e);
    }
}

void fliplist_log_list(int unit)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr)
        return;
    log_message(LOG_HANDLE_DEFAULT, "Fliplist[%d] contains:", unit);
    if (*head == nullptr) {
        log_message(LOG_HANDLE_DEFAULT, "\tnothing");
        return;
    }
    FliplistEntry *e = *head;
    // The test comes last because the walk starts on the very entry that ends it.
    do {
        log_message(LOG_HANDLE_DEFAULT, "\tUnit %d %s (n: %s, p:%s)", e->unit, e->name, e->next->name, e->prev->name);
        e = e->next;
    } while (e != *head);
}

int fliplist_save_list(int unit, const char *path)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr || path == nullptr)
        return -1;
    // An empty ring counts as success and leaves an existing file at path untouched.
    if (*head == nullptr)
        return 0;
    FILE *f = platform_sys.fopen(path, "w");
    if (f == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot write fliplist file `%s'.", path);
        return -1;
    }
    bool ok = std::fprintf(f, "%s\n\n", fliplist_header) > 0;
    FliplistEntry *e = *head;
    do {
        // The write stands before ok, so the remaining names are still written after a failure
        // while the failure is remembered.
        ok = std::fprintf(f, "%s\n", e->name) > 0 && ok;
        e = e->next;
    } while (e != *head);
    // Buffered data may only reach the disk here, so a failed close counts as a failed write.
    ok = platform_sys.fclose(f) == 0 && ok;
    if (!ok) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot write fliplist file `%s'.", path);
        return -1;
    }
    return 0;
}

// One line without its end of line; false at the end of the file. A line
// longer than the buffer is read to its end and reported as too long.
static bool fliplist_read_line(FILE *f, char *buf, bool *too_long)
{
    *too_long = false;
    if (std::fgets(buf, FLIPLIST_LINE_SIZE, f) == nullptr)
        return false;
    size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[n - 1] = 0;
        return true;
    }
    int c;
    // When the line filled the buffer exactly, or the last line has no newline, the first
    // character read here already ends the loop and the line is not too long.
    while ((c = std::fgetc(f)) != EOF && c != '\n')
        *too_long = true;
    return true;
}

int fliplist_load_list(int unit, const char *path, int autoattach)
{
    FliplistEntry **head = fliplist_ring(unit);
    if (head == nullptr || path == nullptr)
        return -1;
    FILE *f = platform_sys.fopen(path, "r");
    if (f == nullptr)
        return -1;
    char line[FLIPLIST_LINE_SIZE];
    bool too_long;
    // Only the header's own characters are compared, so a trailing carriage return does not
    // matter.
    if (!fliplist_read_line(f, line, &too_long)
        || std::strncmp(line, fliplist_header, sizeof fliplist_header - 1) != 0) {
        log_message(LOG_HANDLE_DEFAULT, "File %s is not a fliplist file", path);
        platform_sys.fclose(f);
        return -1;
    }
    // Done only after the header check, so a file that is refused leaves the old ring intact.
    fliplist_clear_list(unit);
    while (fliplist_read_line(f, line, &too_long)) {
        if (too_long) {
            log_warning(LOG_HANDLE_DEFAULT, "Fliplist file `%s': a line too long for a file name is skipped.", path);
            continue;
        }
        size_t n = std::strlen(line);
        // Trailing blanks and carriage returns are cut, so names cannot end in a space; leading
        // blanks stay. The empty line after the header is dropped by the test below.
        while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
            line[--n] = 0;
        if (n == 0)
            continue;
        // Every name becomes the new head, so lines A, B, C give a ring that runs C, B, A along
        // next.
        fliplist_insert_head(head, line, unit);
    }
    fliplist_current_unit = unit;
    platform_sys.fclose(f);
    fliplist_log_list(unit);
    // The head moves one step before the attach: after loading A, B, C it goes from C to B. The
    // attach result is not passed on, so a loaded list returns 0 either way.
    if (autoattach && *head != nullptr) {
        *head = (*head)->next;
        char *name = stralloc((*head)->name);
        attach_disk(unit, name);
        std::free(name);
    }
    return 0;
}
