// o65 relocation. Object layout (all words little-endian):
//   $01 $00 "o65", version byte, mode word,
//   text base/length, data base/length, bss base/length, zero-page
//   base/length, stack size (16-bit words; 32-bit when mode bit 13 is set),
//   header options (length byte counting itself, type, data; 0 ends),
//   text segment, data segment,
//   undefined references (word count, zero-terminated names),
//   text relocation table, data relocation table,
//   exported globals (word count; name, segment byte, value word).
// A relocation entry is an offset byte (255 = advance 254 and read on,
// 0 = end; the first counts from one byte before the segment) and a type
// byte: bits 7-5 the kind (WORD $80, HIGH $40, LOW $20), bits 2-0 the
// segment (0 undefined, 2 text, 3 data, 4 bss, 5 zero page). HIGH entries
// carry the low byte of the full address after them; undefined entries a
// 2-byte index.
//
// Every read is bounds-checked: the object may come from outside.
#include "machine/psid/o65.h"

namespace {

constexpr int O65_MODE_SIZE32 = 0x2000;
constexpr int O65_MODE_PAGED = 0x4000;

struct O65Reader {
    BYTE *data;
    int length;
    int pos;
    bool ok;
};

int o65_byte(O65Reader *r)
{
    if (r->pos >= r->length) {
        r->ok = false;
        return 0;
    }
    return r->data[r->pos++];
}

int o65_word(O65Reader *r)
{
    int lo = o65_byte(r);
    return lo | (o65_byte(r) << 8);
}

// Applies one relocation table to the segment at seg_start (seg_length
// bytes); displacement[] is indexed by segment number.
bool o65_apply_table(O65Reader *r, BYTE *segment, int seg_length, const int displacement[8])
{
    int offset = -1;
    for (;;) {
        int step = o65_byte(r);
        if (!r->ok)
            return false;
        if (step == 0)
            return true;
        if (step == 255) {
            offset += 254;
            continue;
        }
        offset += step;
        int type = o65_byte(r);
        if (!r->ok)
            return false;
        int seg = type & 7;
        int disp = displacement[seg];
        if (seg == 0) {
            o65_word(r);  // index of the undefined reference: nothing to link
            if (!r->ok)
                return false;
        }
        switch (type & 0xE0) {
        case 0x80: {
            if (offset + 1 >= seg_length)
                return false;
            int v = (segment[offset] | (segment[offset + 1] << 8)) + disp;
            segment[offset] = (BYTE)(v & 0xFF);
            segment[offset + 1] = (BYTE)((v >> 8) & 0xFF);
            break;
        }
        case 0x40: {
            int lo = o65_byte(r);
            if (!r->ok || offset >= seg_length)
                return false;
            int v = ((segment[offset] << 8) | lo) + disp;
            segment[offset] = (BYTE)((v >> 8) & 0xFF);
            break;
        }
        case 0x20:
            if (offset >= seg_length)
                return false;
            segment[offset] = (BYTE)((segment[offset] + disp) & 0xFF);
            break;
        default:
            break;  // kinds the 6502 side does not need change nothing
        }
    }
}

}  // namespace

int o65_relocate(BYTE **buffer, int *length, int address)
{
    if (!buffer || !*buffer || !length || *length < 0)
        return 0;
    O65Reader r = {*buffer, *length, 0, true};
    static const BYTE marker[5] = {0x01, 0x00, 'o', '6', '5'};
    for (BYTE m : marker)
        if (o65_byte(&r) != m || !r.ok)
            return 0;
    o65_byte(&r);  // version
    int mode = o65_word(&r);
    if (!r.ok || (mode & (O65_MODE_SIZE32 | O65_MODE_PAGED)))
        return 0;
    int text_base_pos = r.pos;
    int text_base = o65_word(&r);
    int text_length = o65_word(&r);
    o65_word(&r);  // data base
    int data_length = o65_word(&r);
    o65_word(&r);  // bss base
    o65_word(&r);  // bss length
    o65_word(&r);  // zero-page base
    o65_word(&r);  // zero-page length
    o65_word(&r);  // stack size
    for (;;) {
        int option = o65_byte(&r);
        if (!r.ok)
            return 0;
        if (option == 0)
            break;
        if (option < 2)
            return 0;
        r.pos += option - 1;
        if (r.pos > r.length)
            return 0;
    }
    int text_start = r.pos;
    if (text_start + text_length + data_length > r.length)
        return 0;
    r.pos = text_start + text_length + data_length;

    int undefined = o65_word(&r);
    for (int i = 0; i < undefined && r.ok; i++)
        while (o65_byte(&r) != 0 && r.ok) {
        }
    if (!r.ok)
        return 0;

    int displacement[8] = {0, 0, address - text_base, 0, 0, 0, 0, 0};
    BYTE *text = *buffer + text_start;
    if (!o65_apply_table(&r, text, text_length, displacement)
        || !o65_apply_table(&r, text + text_length, data_length, displacement))
        return 0;

    int globals = o65_word(&r);
    for (int i = 0; i < globals && r.ok; i++) {
        while (o65_byte(&r) != 0 && r.ok) {
        }
        int seg = o65_byte(&r) & 7;
        int value_pos = r.pos;
        int value = o65_word(&r);
        if (!r.ok)
            return 0;
        value += displacement[seg];
        (*buffer)[value_pos] = (BYTE)(value & 0xFF);
        (*buffer)[value_pos + 1] = (BYTE)((value >> 8) & 0xFF);
    }
    if (!r.ok)
        return 0;

    (*buffer)[text_base_pos] = (BYTE)(address & 0xFF);
    (*buffer)[text_base_pos + 1] = (BYTE)((address >> 8) & 0xFF);
    *buffer = text;
    *length = text_length;
    return 1;
}
