// Fuzz target: o65 relocation. The first two bytes (little-endian) are the
// address to relocate to, the rest is the object, in a block of exactly its
// size so that any read or write past it is a finding. A relocated object
// must hand back a text segment that lies inside the block. The relocator
// reports nothing itself (the player logs "Relocation." for its driver), so
// refusals are not counted.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "machine/psid/o65.h"

#include "machine/psid/psid_driver.inc"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int address = data[0] | data[1] << 8;
    size -= 2;
    BYTE *block = static_cast<BYTE *>(malloc(size ? size : 1));
    if (size)
        memcpy(block, data + 2, size);
    BYTE *text = block;
    int length = (int)size;
    if (o65_relocate(&text, &length, address)) {
        if (text < block || length < 0 || text + length > block + size)
            abort();
    }
    free(block);
    return 0;
}

// --- seeds -------------------------------------------------------------------

static void put_word(FuzzBytes &v, int w)
{
    v.push_back((uint8_t)(w & 0xff));
    v.push_back((uint8_t)(w >> 8));
}

static FuzzBytes with_address(int address, const FuzzBytes &object)
{
    FuzzBytes f;
    put_word(f, address);
    f.insert(f.end(), object.begin(), object.end());
    return f;
}

// A small object at $1000: a text segment of 8 bytes and a data segment of
// 4, a header option, one undefined name, relocations of every kind in
// both tables and two exported globals.
static FuzzBytes small_object(int mode)
{
    FuzzBytes o = {0x01, 0x00, 'o', '6', '5', 0x00};
    put_word(o, mode);
    put_word(o, 0x1000);  // text base
    put_word(o, 8);       // text length
    put_word(o, 0x2000);  // data base
    put_word(o, 4);       // data length
    put_word(o, 0x3000);  // bss base
    put_word(o, 16);      // bss length
    put_word(o, 0x0080);  // zero-page base
    put_word(o, 2);       // zero-page length
    put_word(o, 0);       // stack size
    const uint8_t option[] = {0x06, 0x00, 'a', '.', 's', 0x00};
    o.insert(o.end(), option, option + sizeof option);
    o.push_back(0);  // end of the options
    const uint8_t text[] = {0x4c, 0x03, 0x10, 0xa9, 0x10, 0xa9, 0x05, 0x60};
    o.insert(o.end(), text, text + sizeof text);
    const uint8_t data_seg[] = {0x00, 0x10, 0x00, 0x30};
    o.insert(o.end(), data_seg, data_seg + sizeof data_seg);
    put_word(o, 1);  // one undefined reference
    const uint8_t name[] = {'e', 'x', 't', 0};
    o.insert(o.end(), name, name + sizeof name);
    // Text table: an undefined WORD at 1 with its index, HIGH at 4 (the low
    // byte $03 follows), LOW at 6.
    const uint8_t text_table[] = {2, 0x80, 0x00, 0x00, 3, 0x42, 0x03, 2, 0x22, 0};
    o.insert(o.end(), text_table, text_table + sizeof text_table);
    // Data table: WORD at 0 (text segment), WORD at 2 (bss).
    const uint8_t data_table[] = {1, 0x82, 2, 0x84, 0};
    o.insert(o.end(), data_table, data_table + sizeof data_table);
    put_word(o, 2);  // two exported globals
    const uint8_t globals[] = {'s', 't', 'a', 'r', 't', 0, 2, 0x00, 0x10, 'v', 0, 3, 0x02, 0x20};
    o.insert(o.end(), globals, globals + sizeof globals);
    return o;
}

void fuzz_make_seeds(const std::string &dir)
{
    FuzzBytes driver(psid_driver_o65, psid_driver_o65 + sizeof psid_driver_o65);
    fuzz_save_seed(dir, "driver-at-c000", with_address(0xc000, driver));
    fuzz_save_seed(dir, "driver-at-ff00", with_address(0xff00, driver));
    fuzz_save_seed(dir, "driver-at-0000", with_address(0x0000, driver));

    FuzzBytes small = small_object(0);
    // Header words (mode and the segment bases and lengths) at their
    // offsets in the seed, counting the two address bytes.
    std::vector<FuzzField> fields;
    for (size_t at = 8; at < 8 + 20; at += 2)
        fields.push_back({at, 2});
    fields.push_back({2 + 26, 1});  // the option's length byte
    fuzz_save_variants(dir, "small", with_address(0x4321, small), fields);
    fuzz_save_seed(dir, "small-32-bit-sizes", with_address(0x4321, small_object(0x2000)));
    fuzz_save_seed(dir, "small-page-wise", with_address(0x4321, small_object(0x4000)));

    FuzzBytes far = small;
    // A 255 step in the data table runs its second entry past the segment.
    for (size_t i = 0; i + 4 < far.size(); i++) {
        if (far[i] == 1 && far[i + 1] == 0x82 && far[i + 2] == 2 && far[i + 3] == 0x84) {
            far[i + 2] = 255;
            far.insert(far.begin() + (long)i + 3, 1);
            break;
        }
    }
    fuzz_save_seed(dir, "small-step-past-the-segment", with_address(0x0800, far));
    fuzz_save_seed(dir, "marker-only", with_address(0x1000, FuzzBytes{0x01, 0x00, 'o', '6', '5'}));
    fuzz_save_seed(dir, "empty", FuzzBytes{0x00, 0x10});
}
