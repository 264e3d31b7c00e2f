// Registry of the graphics output drivers.
//
// A singly linked list that always ends in an empty node: registering fills
// the empty last node and appends a new one, so drivers stay in registration
// order (BMP first, then PNG). The list lives for the whole run; only a
// repeated gfxoutput_init (tests) rebuilds it.
#include "video/gfxoutput.h"

#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "video/bmpdrv.h"
#include "video/pngdrv.h"

struct GfxOutputNode {
    const GfxOutputDriver *driver;  // null in the last node
    GfxOutputNode *next;
};

static struct {
    GfxOutputNode *list;
    GfxOutputNode *cursor;
    int count;
    LogHandle log;
} gfxoutput = {nullptr, nullptr, 0, LOG_HANDLE_DEFAULT};

static void gfxoutput_free_list()
{
    GfxOutputNode *n = gfxoutput.list;
    while (n != nullptr) {
        GfxOutputNode *next = n->next;
        free(n);
        n = next;
    }
    gfxoutput.list = nullptr;
    gfxoutput.cursor = nullptr;
    gfxoutput.count = 0;
}

static GfxOutputNode *gfxoutput_new_node()
{
    GfxOutputNode *n = static_cast<GfxOutputNode *>(xmalloc(sizeof(GfxOutputNode)));
    n->driver = nullptr;
    n->next = nullptr;
    return n;
}

int gfxoutput_init()
{
    // The log is opened once; a second init only rebuilds the list.
    if (gfxoutput.log == LOG_HANDLE_DEFAULT)
        gfxoutput.log = log_open("Graphics Output");
    gfxoutput_free_list();
    gfxoutput.list = gfxoutput_new_node();
    bmpdrv_init();
    pngdrv_init();
    return 0;
}

int gfxoutput_register(const GfxOutputDriver *driver)
{
    if (gfxoutput.list == nullptr)
        gfxoutput.list = gfxoutput_new_node();
    GfxOutputNode *last = gfxoutput.list;
    while (last->driver != nullptr)
        last = last->next;
    last->driver = driver;
    last->next = gfxoutput_new_node();
    gfxoutput.count++;
    return 0;
}

int gfxoutput_num_drivers()
{
    return gfxoutput.count;
}

const GfxOutputDriver *gfxoutput_drivers_iter_init()
{
    gfxoutput.cursor = gfxoutput.list;
    return gfxoutput.cursor ? gfxoutput.cursor->driver : nullptr;
}

const GfxOutputDriver *gfxoutput_drivers_iter_next()
{
    if (gfxoutput.cursor == nullptr || gfxoutput.cursor->driver == nullptr)
        return nullptr;
    gfxoutput.cursor = gfxoutput.cursor->next;
    return gfxoutput.cursor->driver;
}

const GfxOutputDriver *gfxoutput_get_driver(const char *name)
{
    for (GfxOutputNode *n = gfxoutput.list; n != nullptr && n->driver != nullptr; n = n->next) {
        if (name != nullptr && std::strcmp(n->driver->name, name) == 0)
            return n->driver;
    }
    log_error(gfxoutput.log, "Requested graphics output driver %s not found.", name ? name : "");
    return nullptr;
}

LogHandle gfxoutput_log_handle()
{
    return gfxoutput.log;
}
