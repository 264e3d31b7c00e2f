// Keyboard buffer (see kbdbuf.h). Invariant: 0 <= pending <= ring size; the
// waiting characters are ring[head .. head + pending) modulo the ring size.
// The Kernal buffer is written only while its key count is 0, so the Kernal
// never sees a half-written batch.
#include "machine/kbdbuf.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/util.h"
#include "machine/maincpu.h"
#include "machine/mem.h"

// Queues text in a ring and passes it to the emulated machine in chunks. Command-line text is
// decoded and held until keybuf_init supplies the addresses and the delay; other text comes
// through keybuf_feed. Both paths end in keybuf_feed_bytes, which tries a flush at once. What one
// flush leaves behind stays queued until a later one, so long text needs keybuf_flush called
// repeatedly.
static char keybuf_ring[KEYBUF_RING_SIZE];
static int keybuf_head;
static int keybuf_pending_count;
static WORD keybuf_buffer_address;
static WORD keybuf_count_address;
static int keybuf_buffer_size;
static Clock keybuf_delay;
static int keybuf_enabled;
static char *keybuf_option_text;
// Kept beside the text because a decoded "\00" puts a zero byte inside it, where strlen would stop
// early.
static int keybuf_option_length;

static int keybuf_hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)std::toupper((unsigned char)c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int keybuf_parse_option(const char *text)
{
    int n = (int)std::strlen(text);
    // The limit counts characters before decoding, so an escape uses three of them; the decoded
    // text is never longer and fits an empty ring.
    if (n > KEYBUF_RING_SIZE)
        n = KEYBUF_RING_SIZE;
    char *copy = (char *)xcalloc((size_t)n + 1, 1);
    int out = 0;
    for (int j = 0; j < n; j++) {
        if (text[j] == '\\' && j + 2 < n) {
            int hi = keybuf_hex_value(text[j + 1]);
            int lo = keybuf_hex_value(text[j + 2]);
            // "\41" gives 4 * 16 + 1 = 65. Without two hex digits the backslash is copied as an
            // ordinary character.
            if (hi >= 0 && lo >= 0) {
                copy[out++] = (char)(hi * 16 + lo);
                j += 2;
                continue;
            }
        }
        copy[out++] = text[j];
    }
    std::free(keybuf_option_text);
    keybuf_option_text = copy;
    keybuf_option_length = out;
    return 0;
}

static int keybuf_option_handler(const char *argument, int param)
{
    (void)param;
    return keybuf_parse_option(argument);
}

static const CmdlineOption keybuf_cmdline_options[] = {
    {"-keybuf", CALL_FUNCTION, 1, keybuf_option_handler, 0, nullptr, 0, "<string>",
     "Put the specified string into the keyboard buffer"},
    CMDLINE_LIST_END,
};

int keybuf_cmdline_options_init()
{
    return cmdline_register_options(keybuf_cmdline_options);
}

// Appends n characters (which may include NUL bytes from a "\00" escape).
static int keybuf_feed_bytes(const char *text, int n)
{
    // All or nothing: text that does not fit whole is refused and the ring stays unchanged.
    if (n + keybuf_pending_count > KEYBUF_RING_SIZE || !keybuf_enabled)
        return -1;
    for (int i = 0; i < n; i++)
        keybuf_ring[(keybuf_head + keybuf_pending_count + i) % KEYBUF_RING_SIZE] = text[i];
    keybuf_pending_count += n;
    keybuf_flush();
    return 0;
}

int keybuf_init(int buffer_address, int count_address, int buffer_size, Clock delay)
{
    keybuf_buffer_address = (WORD)buffer_address;
    keybuf_count_address = (WORD)count_address;
    keybuf_buffer_size = buffer_size;
    keybuf_delay = delay;
    // A delay of 0 turns the feature off: feeding then returns -1 and flushing does nothing.
    keybuf_enabled = delay != 0;
    // The option text is used once and released even when the feed refuses it.
    if (keybuf_option_text) {
        keybuf_feed_bytes(keybuf_option_text, keybuf_option_length);
        std::free(keybuf_option_text);
        keybuf_option_text = nullptr;
        keybuf_option_length = 0;
    }
    return 0;
}

int keybuf_feed(const char *text)
{
    return keybuf_feed_bytes(text, (int)std::strlen(text));
}

void keybuf_flush()
{
    if (!keybuf_enabled || keybuf_pending_count == 0 || maincpu_clk < keybuf_delay
        || mem_read(keybuf_count_address) != 0)
        return;
    // With 25 characters waiting and a buffer size of 10, successive flushes move 10, 10 and 5.
    int k = keybuf_pending_count < keybuf_buffer_size ? keybuf_pending_count : keybuf_buffer_size;
    for (int i = 0; i < k; i++) {
        mem_store((WORD)(keybuf_buffer_address + i), (BYTE)keybuf_ring[keybuf_head]);
        keybuf_head = (keybuf_head + 1) % KEYBUF_RING_SIZE;
    }
    mem_store(keybuf_count_address, (BYTE)k);
    keybuf_pending_count -= k;
}

int keybuf_is_empty()
{
    // Looks only at the Kernal's count; characters may still wait in the ring.
    return mem_read(keybuf_count_address) == 0 ? 1 : 0;
}

int keybuf_pending()
{
    return keybuf_pending_count;
}

void keybuf_shutdown()
{
    keybuf_head = 0;
    keybuf_pending_count = 0;
    keybuf_enabled = 0;
    std::free(keybuf_option_text);
    keybuf_option_text = nullptr;
    keybuf_option_length = 0;
}
