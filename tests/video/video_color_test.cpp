// Colour generation and the video settings.
#include "video/video_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chip_colors.h"
#include "core/resources.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "video/raster.h"

namespace {

// Holds whole channel values after clamping to 0..255, so they compare directly with the red,
// green and blue of a PaletteEntry.
struct Rgb {
    int r, g, b;
};

// Independent double-precision model of the generator: chroma from the angle,
// the picture controls, gamma, truncation.
Rgb reference_color(const ChipColorTable &t, unsigned int i, unsigned int j, int sat, int con,
                    int bri, int gam)
{
    // The angle is in degrees, and the table's phase turns every hue by the same amount. The sign
    // multiplies both parts: a zero sign leaves no chroma, and a negative one turns the hue by 180
    // degrees.
    auto chroma = [&](unsigned int k, double *u, double *v) {
        const ChipColorEntry &e = t.entries[k];
        double a = (e.angle + t.phase) * M_PI / 180.0;
        *u = e.sign * t.saturation * std::cos(a) / 0.493111;
        *v = e.sign * t.saturation * std::sin(a) / 0.877283;
    };
    double ui, vi, uj, vj;
    chroma(i, &ui, &vi);
    chroma(j, &uj, &vj);
    // Chroma is the mean of both colours, while the luminance on the next line comes from j alone.
    // With i equal to j the mean is the colour's own chroma, which is how callers ask for a plain
    // colour.
    double u = (ui + uj) / 2 * sat / 1000.0, v = (vi + vj) / 2 * sat / 1000.0;
    // The controls are in thousandths with 1000 as neutral. Brightness becomes an offset: 1500
    // gives 0.128 * 500 = 64 and 600 gives -51.2. Contrast and gamma become factors, so 880 is
    // 0.88.
    double y = t.entries[j].luminance, b = 0.128 * (bri - 1000), c = con / 1000.0, g = gam / 1000.0;
    // Brightness is added before contrast multiplies, so contrast 0 gives 0 in each channel
    // whatever the brightness. Red takes only v, blue only u, and green loses a share of both.
    double ch[3] = {(y + v + b) * c, (y - 0.19519264 * u - 0.5095466 * v + b) * c, (y + u + b) * c};
    int out[3];
    for (int k = 0; k < 3; k++) {
        // The second power rescales the curve so that 255 stays 255 for any gamma. Negative
        // channels are cut to 0 first, because pow of a negative base with a fractional exponent
        // is not a number. At gamma 0 every channel that is not negative becomes 255, even 0,
        // since pow(0, 0) is 1.
        double x = ch[k] < 0 ? 0 : std::pow(ch[k], g) * std::pow(255.0, 1 - g);
        out[k] = x > 255 ? 255 : static_cast<int>(x);
    }
    return {out[0], out[1], out[2]};
}

// Settings are global and outlive a test, so they are registered once for the suite and put back
// to their defaults before each test.
class VideoColorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(video_resources_init(2), 0);
        palette_init();
    }

    // Raster and table are detached before the defaults are restored, so the setters run without a
    // picture. This also drops a pointer to a test's local raster if a failed ASSERT made that
    // test return early.
    void SetUp() override
    {
        video_color_set_raster(nullptr);
        video_color_set_table(nullptr);
        ASSERT_EQ(resources_set_defaults(), 0);
    }

    static int get(const char *name)
    {
        // An unlikely start value makes a lookup that stores nothing show up as a mismatch instead
        // of passing as 0.
        int v = -12345;
        resources_get_value(name, &v);
        return v;
    }

    // One step of tolerance is needed because channels are truncated: a tiny rounding difference
    // around a whole number, such as 99.9999 against 100.0001, gives 99 and 100.
    static void expect_near(const PaletteEntry &e, Rgb want, const std::string &what)
    {
        EXPECT_NEAR(e.red, want.r, 1) << what;
        EXPECT_NEAR(e.green, want.g, 1) << what;
        EXPECT_NEAR(e.blue, want.b, 1) << what;
    }
};

// Other tests pass 1000, 1000, 1000 and 880 to reference_color as literals, so a changed default
// has to be changed there as well.
TEST_F(VideoColorTest, FactoryValues)
{
    EXPECT_EQ(get("ExternalPalette"), 0);
    const char *file = nullptr;
    ASSERT_EQ(resources_get_value("PaletteFile", &file), 0);
    EXPECT_STREQ(file, "default");
    EXPECT_EQ(get("ColorSaturation"), 1000);
    EXPECT_EQ(get("ColorContrast"), 1000);
    EXPECT_EQ(get("ColorBrightness"), 1000);
    EXPECT_EQ(get("ColorGamma"), 880);
    EXPECT_EQ(get("DelayLoopEmulation"), 0);
    EXPECT_EQ(get("PALEmulation"), 0);
}

// Checks the palette in two ways: by plain expectations that would catch an error shared with the
// model, such as swapped channels, and then number by number against reference_color.
TEST_F(VideoColorTest, FactoryPaletteBlackWhiteAndHues)
{
    Palette *p = video_color_generate_palette(&test_vicii_table_new);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, 16u);
    const PaletteEntry *e = p->entries;
    EXPECT_EQ(e[0].red + e[0].green + e[0].blue, 0);
    EXPECT_EQ(e[1].red, 255);
    EXPECT_EQ(e[1].green, 255);
    EXPECT_EQ(e[1].blue, 255);
    // The hues a person expects of the chip's colour names.
    EXPECT_GT(e[2].red, e[2].green);   // red
    EXPECT_GT(e[2].red, e[2].blue);
    EXPECT_GT(e[5].green, e[5].red);   // green
    EXPECT_GT(e[5].green, e[5].blue);
    EXPECT_GT(e[6].blue, e[6].red);    // blue
    EXPECT_GT(e[6].blue, e[6].green);
    EXPECT_GT(e[7].red, e[7].blue);    // yellow
    EXPECT_GT(e[7].green, e[7].blue);
    EXPECT_GT(e[14].blue, e[14].red);  // light blue is lighter than blue
    EXPECT_GT(e[14].red + e[14].green + e[14].blue, e[6].red + e[6].green + e[6].blue);
    for (unsigned int k = 0; k < 16; k++) {
        expect_near(e[k], reference_color(test_vicii_table_new, k, k, 1000, 1000, 1000, 880),
                    test_vicii_colors_new[k].name);
        EXPECT_EQ(e[k].name, nullptr);
        EXPECT_EQ(e[k].dither, 0);
    }
    // The greys carry no chroma.
    for (unsigned int k : {11u, 12u, 15u}) {
        EXPECT_EQ(e[k].red, e[k].green);
        EXPECT_EQ(e[k].green, e[k].blue);
    }
    palette_free(p);
}

// Red is entry 2. Both palettes are made under the same settings, so only the two chip tables can
// account for the difference.
TEST_F(VideoColorTest, OldLuminancesMakeRedDarker)
{
    Palette *p_old = video_color_generate_palette(&test_vicii_table_old);
    Palette *p_new = video_color_generate_palette(&test_vicii_table_new);
    EXPECT_LT(p_old->entries[2].red, p_new->entries[2].red);
    palette_free(p_old);
    palette_free(p_new);
}

TEST_F(VideoColorTest, PictureControls)
{
    struct Case {
        const char *label;
        int sat, con, bri, gam;
    } cases[] = {
        {"saturation 0", 0, 1000, 1000, 880},   {"contrast 0", 1000, 0, 1000, 880},
        {"bright", 1000, 1000, 1500, 880},      {"dark, strong", 2000, 1500, 600, 1000},
        {"gamma 0", 1000, 1000, 1000, 0},       {"gamma 2", 1300, 800, 1100, 2000},
    };
    // Each pass sets all four controls, so nothing carries over from the case before. The palette
    // is generated only afterwards, because the generator takes the controls from the settings and
    // not from arguments.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(resources_set_value("ColorSaturation", c.sat), 0);
        ASSERT_EQ(resources_set_value("ColorContrast", c.con), 0);
        ASSERT_EQ(resources_set_value("ColorBrightness", c.bri), 0);
        ASSERT_EQ(resources_set_value("ColorGamma", c.gam), 0);
        Palette *p = video_color_generate_palette(&test_vicii_table_new);
        for (unsigned int k = 0; k < 16; k++)
            expect_near(p->entries[k],
                        reference_color(test_vicii_table_new, k, k, c.sat, c.con, c.bri, c.gam),
                        test_vicii_colors_new[k].name);
        palette_free(p);
    }
}

// Compares exactly, without the tolerance of expect_near. With no chroma the three channels come
// from the same luminance and brightness, so they must agree to the last step.
TEST_F(VideoColorTest, SaturationZeroIsGreyAndContrastZeroIsBlack)
{
    resources_set_value("ColorSaturation", 0);
    Palette *p = video_color_generate_palette(&test_vicii_table_new);
    for (unsigned int k = 0; k < 16; k++) {
        EXPECT_EQ(p->entries[k].red, p->entries[k].green) << k;
        EXPECT_EQ(p->entries[k].green, p->entries[k].blue) << k;
    }
    palette_free(p);

    // Saturation goes back to its default so that contrast is the only control under test in the
    // second half.
    resources_set_value("ColorSaturation", 1000);
    resources_set_value("ColorContrast", 0);
    p = video_color_generate_palette(&test_vicii_table_new);
    for (unsigned int k = 0; k < 16; k++)
        EXPECT_EQ(p->entries[k].red + p->entries[k].green + p->entries[k].blue, 0) << k;
    palette_free(p);
}

// A value out of range is not an error: the setter returns 0 and stores the nearest limit, so -5
// reads back as 0 and 2500 as 2000. A value inside 0..2000 is kept as it is.
TEST_F(VideoColorTest, ControlsAreClamped)
{
    for (const char *name : {"ColorSaturation", "ColorContrast", "ColorBrightness", "ColorGamma"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(resources_set_value(name, -5), 0);
        EXPECT_EQ(get(name), 0);
        EXPECT_EQ(resources_set_value(name, 2500), 0);
        EXPECT_EQ(get(name), 2000);
        EXPECT_EQ(resources_set_value(name, 1234), 0);
        EXPECT_EQ(get(name), 1234);
    }
}

TEST_F(VideoColorTest, DelayLoopEmulationMakesEveryPair)
{
    // The plain palette has to be made before the switch is set, since the same call returns 256
    // entries afterwards.
    Palette *plain = video_color_generate_palette(&test_vicii_table_new);
    ASSERT_EQ(resources_set_value("DelayLoopEmulation", 1), 0);
    Palette *mixed = video_color_generate_palette(&test_vicii_table_new);
    ASSERT_EQ(mixed->count, 256u);
    for (unsigned int i = 0; i < 16; i++) {
        for (unsigned int j = 0; j < 16; j++) {
            // The row i gives half of the chroma; the column j gives the other half and the
            // luminance. Entry 18 is i = 1, j = 2: the luminance of colour 2 with the mean chroma
            // of colours 1 and 2.
            const PaletteEntry &e = mixed->entries[i * 16 + j];
            expect_near(e, reference_color(test_vicii_table_new, i, j, 1000, 1000, 1000, 880),
                        std::to_string(i) + " after " + std::to_string(j));
        }
        // A colour mixed with itself is the plain colour.
        EXPECT_EQ(mixed->entries[i * 17].red, plain->entries[i].red);
        EXPECT_EQ(mixed->entries[i * 17].green, plain->entries[i].green);
        EXPECT_EQ(mixed->entries[i * 17].blue, plain->entries[i].blue);
    }
    // Entries 0..15: each colour with half its chroma (black has none), same luminance.
    EXPECT_EQ(mixed->entries[1].red, 255);
    // Entry 6 is i = 0, j = 6. Black adds no chroma, so blue keeps its luminance but loses half of
    // the u that lifts its blue channel.
    EXPECT_LT(mixed->entries[6].blue, plain->entries[6].blue);
    palette_free(plain);
    palette_free(mixed);

    // A chip with more than 16 colours keeps the plain palette.
    ChipColorEntry many[17];
    // The modulo wraps the seventeenth entry round to colour 0. DelayLoopEmulation is still on
    // here, so a count of 17 shows that the size of the table decided, not the setting.
    for (unsigned int k = 0; k < 17; k++)
        many[k] = test_vicii_colors_new[k % 16];
    ChipColorTable big = {17, many, 48.0f, -4.5f};
    Palette *p = video_color_generate_palette(&big);
    EXPECT_EQ(p->count, 17u);
    palette_free(p);
}

// SetUp has left the raster null, so the setters have a table but no picture to install a palette
// in. Even the missing palette file must not make a setter fail.
TEST_F(VideoColorTest, WithoutRasterEverySetterSucceeds)
{
    video_color_set_table(&test_vicii_table_new);
    EXPECT_EQ(resources_set_value("ExternalPalette", 1), 0);
    EXPECT_EQ(resources_set_value("PaletteFile", "/no/such/palette"), 0);
    EXPECT_EQ(resources_set_value("DelayLoopEmulation", 1), 0);
    EXPECT_EQ(resources_set_value("PALEmulation", 1), 0);
    EXPECT_EQ(resources_set_value("ColorGamma", 1000), 0);
    EXPECT_EQ(video_color_update_palette(), 0);
}

// Follows one raster through a loaded file, a missing file and the return to the generator,
// checking after the first two which palette is installed.
TEST_F(VideoColorTest, ExternalPaletteFileAndItsFailure)
{
    TempDir dir;
    std::string path = dir.file("mine.opl");
    Palette *p = video_color_generate_palette(&test_vicii_table_new);
    ASSERT_EQ(palette_save(path.c_str(), p), 0);
    palette_free(p);

    // Value initialisation makes the palette pointer start as null, so a palette found there later
    // was installed by the module.
    Raster raster{};
    video_color_set_table(&test_vicii_table_new);
    video_color_set_raster(&raster);

    // The path is set while ExternalPalette is still 0, so the file is already named when the next
    // line switches to it.
    EXPECT_EQ(resources_set_value("PaletteFile", path.c_str()), 0);
    EXPECT_EQ(resources_set_value("ExternalPalette", 1), 0);

    // The file's colours are the picture's.
    Palette *want = video_color_generate_palette(&test_vicii_table_new);
    ASSERT_NE(raster.palette, nullptr);
    EXPECT_EQ(raster.palette->entries[6].blue, want->entries[6].blue);

    // A file that is gone (orba.ini still names it): the file is named, the
    // calculated colours take over and the setting keeps its value.
    LogCapture log;
    raster.palette->entries[6].blue ^= 0xff;  // so the new palette shows
    // The setter reports success although the file cannot be loaded; the failure shows only in the
    // log.
    EXPECT_EQ(resources_set_value("PaletteFile", "/no/such/palette"), 0);
    EXPECT_TRUE(log.contains("Cannot load palette `/no/such/palette'; using the internal palette.")) << log.text();
    const char *file = nullptr;
    resources_get_value("PaletteFile", &file);
    EXPECT_STREQ(file, "/no/such/palette");
    ASSERT_NE(raster.palette, nullptr);
    EXPECT_EQ(raster.palette->count, want->count);
    EXPECT_EQ(raster.palette->entries[6].blue, want->entries[6].blue);
    palette_free(want);

    // With the file gone the PAL switches still work (on the fallback).
    EXPECT_EQ(resources_set_value("DelayLoopEmulation", 1), 0);
    EXPECT_EQ(get("DelayLoopEmulation"), 1);
    EXPECT_EQ(resources_set_value("DelayLoopEmulation", 0), 0);

    // Back to the generator: everything works.
    EXPECT_EQ(resources_set_value("ExternalPalette", 0), 0);
    EXPECT_EQ(resources_set_value("DelayLoopEmulation", 1), 0);
    EXPECT_EQ(get("DelayLoopEmulation"), 1);
    // Detaching comes first, so the module no longer refers to this local raster when its palette
    // is freed. The pointer in the raster is still valid for the next line.
    video_color_set_raster(nullptr);
    palette_free(raster.palette);  // the raster owns the last one installed
}

// A negative type would mean an unknown name. The test registers none of these itself and relies
// on SetUpTestSuite.
TEST_F(VideoColorTest, KindsRegisterTheirSettings)
{
    // Kind 2 registered everything (suite set-up); the names answer.
    for (const char *name : {"ExternalPalette", "PaletteFile", "ColorSaturation", "ColorContrast",
                             "ColorBrightness", "ColorGamma", "DelayLoopEmulation", "PALEmulation"})
        EXPECT_GE(resources_query_type(name), 0) << name;
    // An unknown kind registers nothing more.
    EXPECT_EQ(video_resources_init(0), 0);
}

}  // namespace
