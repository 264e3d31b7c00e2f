// The palette files the system ships in data/C64/ are the colour generator's
// own output; this test holds them to it. To remake them after a change of
// the generator, run it with ORBA_WRITE_PALETTE_FILES set to the target
// folder (data/C64 of the source tree).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "chip_colors.h"
#include "core/resources.h"
#include "video/palette.h"
#include "video/video_color.h"

namespace {

struct ShippedPalette {
    const char *file;
    const ChipColorTable *table;  // generated with the factory picture settings
};

// "default": the chip revisions with nine luminance levels (the internal
// palette's factory look); "orba": the early revisions with five.
const ShippedPalette shipped[] = {
    {"default.opl", &test_vicii_table_new},
    {"orba.opl", &test_vicii_table_old},
};

std::string source_data_dir()
{
    std::string here = __FILE__;  // .../tests/video/palette_files_test.cpp
    return here.substr(0, here.rfind("/tests/")) + "/data/C64";
}

Palette *generate(const ChipColorTable *table)
{
    Palette *p = video_color_generate_palette(table);
    for (unsigned int i = 0; i < p->count; i++)
        p->entries[i].name = strdup(table->entries[i].name);
    return p;
}

class PaletteFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        video_resources_init(2);
        resources_set_defaults();
        palette_init();
    }
};

TEST_F(PaletteFilesTest, ShippedFilesAreTheGeneratorsOutput)
{
    const char *out = std::getenv("ORBA_WRITE_PALETTE_FILES");
    for (const ShippedPalette &s : shipped) {
        SCOPED_TRACE(s.file);
        Palette *want = generate(s.table);
        if (out != nullptr && *out) {
            std::string path = std::string(out) + "/" + s.file;
            ASSERT_EQ(palette_save(path.c_str(), want), 0) << path;
        }
        std::string path = source_data_dir() + "/" + s.file;
        Palette *got = palette_create(16, nullptr);
        ASSERT_EQ(palette_load(path.c_str(), got), 0) << path;
        for (unsigned int i = 0; i < 16; i++) {
            EXPECT_EQ(got->entries[i].red, want->entries[i].red) << i;
            EXPECT_EQ(got->entries[i].green, want->entries[i].green) << i;
            EXPECT_EQ(got->entries[i].blue, want->entries[i].blue) << i;
        }
        palette_free(got);
        palette_free(want);
    }
}

}  // namespace
