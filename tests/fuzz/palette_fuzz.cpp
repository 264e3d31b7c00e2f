// Fuzz target: palette files (".opl"). The first byte chooses the palette
// the file is read into (16 chip colours, 256 mixed colours, 2 printer
// colours), the rest is the file, loaded by name with palette_load. A
// refused file must leave the palette exactly as it was.
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "fuzz_support.h"
#include "video/palette.h"

// Loads each input into one of two equal palettes and keeps the other as the reference for a
// refusal. The first byte picks the size through this table, modulo 3, and the seeds put the same
// index in front of their files, so reordering the table changes what stored corpus files test.
// After an accepted file the dither range is checked; both outcomes end with the test that the
// file is unchanged.
static const unsigned int counts[] = {16, 256, 2};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    palette_init();
    return 0;
}

// Names are compared by their text, so separate copies count as equal; a null name matches only
// another null. The loop runs to a's count, so b must have at least as many entries.
static bool same(const Palette *a, const Palette *b)
{
    for (unsigned int i = 0; i < a->count; i++) {
        const PaletteEntry &x = a->entries[i], &y = b->entries[i];
        if (x.red != y.red || x.green != y.green || x.blue != y.blue || x.dither != y.dither)
            return false;
        if ((x.name == nullptr) != (y.name == nullptr) || (x.name && strcmp(x.name, y.name) != 0))
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned int count = counts[data[0] % 3];
    data++;
    size--;
    std::string path = fuzz_write_file("colours.opl", data, size);

    static const char *const names[2] = {"Background", "Foreground"};
    Palette *palette = palette_create(count, count == 2 ? names : nullptr);
    Palette *before = palette_create(count, count == 2 ? names : nullptr);
    for (unsigned int i = 0; i < count; i++) {
        PaletteEntry &e = palette->entries[i];
        // Varied starting values make a partly applied file show up. They wrap at 256: entry 100
        // gets red 300 - 256 = 44. Dither stays within 0 to 15, so the range check after a load
        // cannot fail on a value set here.
        e.red = (BYTE)(i * 3);
        e.green = (BYTE)(i * 5);
        e.blue = (BYTE)(i * 7);
        e.dither = (BYTE)(i & 15);
        before->entries[i].red = e.red;
        before->entries[i].green = e.green;
        before->entries[i].blue = e.blue;
        before->entries[i].dither = e.dither;
    }
    // Emptied right before the load, so that fuzz_note_refusal judges this file's messages alone.
    fuzz_log_begin();
    if (palette_load(path.c_str(), palette) < 0) {
        fuzz_note_refusal();
        if (!same(palette, before)) {
            fprintf(stderr, "fuzz: a refused palette file changed the palette\n");
            abort();
        }
    } else {
        for (unsigned int i = 0; i < count; i++) {
            if (palette->entries[i].dither > 15) {
                fprintf(stderr, "fuzz: dither value out of range\n");
                abort();
            }
        }
    }
    fuzz_check_unchanged(path, data, size);
    palette_free(palette);
    palette_free(before);
    return 0;
}

static FuzzBytes with_count(int index, const FuzzBytes &file)
{
    FuzzBytes b(1, (uint8_t)index);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

static FuzzBytes text(const std::string &s)
{
    return FuzzBytes(s.begin(), s.end());
}

void fuzz_make_seeds(const std::string &dir)
{
    // The shipped palettes, when the source tree is at hand.
    std::string data_dir = std::string(ORBA_SOURCE_DIR) + "/data/C64";
    if (DIR *d = opendir(data_dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The length test keeps the subtraction from wrapping for names shorter than four
            // characters.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".opl")
                fuzz_save_seed(dir, n, with_count(0, fuzz_read_file(data_dir + "/" + n)));
        }
        closedir(d);
    }
    for (int index = 0; index < 3; index++) {
        Palette *p = palette_create(counts[index], nullptr);
        for (unsigned int i = 0; i < p->count; i++) {
            p->entries[i].red = (BYTE)i;
            p->entries[i].blue = (BYTE)(255 - i);
            p->entries[i].dither = (BYTE)(i % 16);
        }
        std::string path = fuzz_temp_dir() + "/seed.opl";
        palette_save(path.c_str(), p);
        palette_free(p);
        FuzzBytes file = fuzz_read_file(path);
        std::string name = "saved-" + std::to_string(counts[index]);
        fuzz_save_seed(dir, name, with_count(index, file));
        // Cut by bytes, not lines, so the end can fall inside an entry.
        fuzz_save_seed(dir, name + "-half", with_count(index, FuzzBytes(file.begin(), file.begin() + (long)file.size() / 2)));
    }
    // Index 2 asks for two entries: this seed has exactly two, among a comment, an empty line,
    // leading white space and a carriage return.
    fuzz_save_seed(dir, "odd-lines", with_count(2, text("# c\n\nFF 00 00 0\n\t 1 2 3 4 \r\n")));
    fuzz_save_seed(dir, "bad-values", with_count(2, text("100 00 00 0\nGG 1 2 3\n")));
    fuzz_save_seed(dir, "too-many", with_count(2, text("1 2 3 4\n1 2 3 4\n1 2 3 4\n")));
    fuzz_save_seed(dir, "few-fields", with_count(2, text("1 2\n1 2 3\n")));
    fuzz_save_seed(dir, "long-line", with_count(2, text(std::string(2000, '1') + "\n1 2 3 4\n")));
}
