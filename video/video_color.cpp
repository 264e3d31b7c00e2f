// Video settings and colour generation.
//
// The chip describes its colours as a video signal: a luminance and, for the
// coloured ones, a chroma phase angle with a common amplitude. The generator
// turns that into U and V, applies the four picture controls and a gamma
// curve, and yields RGB. With DelayLoopEmulation ("Fast PAL") it makes every
// pair of colours, the colour of a pixel whose chroma the PAL delay line has
// averaged with the pixel above-left of it: entry i * 16 + j is pixel j after
// neighbour i.
//
// Arithmetic is single precision, as the settings dialog shows it; only the
// power and trigonometric functions are computed wider.
#include "video/video_color.h"

#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "video/raster.h"

static VideoSettings video_color_settings;

static struct {
    const ChipColorTable *table;
    Raster *raster;
} video_color_state;

const VideoSettings *video_settings()
{
    return &video_color_settings;
}

static int video_color_clamp_control(int value)
{
    if (value < 0)
        return 0;
    if (value > 2000)
        return 2000;
    return value;
}

static int video_color_set_external_palette(int value, int)
{
    video_color_settings.external_palette = value;
    return video_color_update_palette();
}

static int video_color_set_palette_file(const char *value, int)
{
    util_replace_string(&video_color_settings.palette_file, value);
    return video_color_update_palette();
}

// param selects the control: 0 saturation, 1 contrast, 2 brightness, 3 gamma.
static int video_color_set_control(int value, int param)
{
    int *controls[4] = {&video_color_settings.color_saturation, &video_color_settings.color_contrast,
                        &video_color_settings.color_brightness, &video_color_settings.color_gamma};
    *controls[param] = video_color_clamp_control(value);
    return video_color_update_palette();
}

// The two PAL switches change how the renderers index the palette, so a
// palette that cannot follow them must not be left half-switched.
static int video_color_set_pal_switch(int value, int param)
{
    int *target = param ? &video_color_settings.pal_emulation
                        : &video_color_settings.delay_loop_emulation;
    int old = *target;
    *target = value;
    if (video_color_update_palette() < 0) {
        *target = old;
        return -1;
    }
    return 0;
}

static const Resource video_color_resources_file[] = {
    resource_int("ExternalPalette", 0, &video_color_settings.external_palette,
                 video_color_set_external_palette),
    resource_string("PaletteFile", "default", &video_color_settings.palette_file,
                    video_color_set_palette_file),
    RESOURCE_LIST_END,
};

static const Resource video_color_resources_picture[] = {
    resource_int("ColorSaturation", 1000, &video_color_settings.color_saturation,
                 video_color_set_control, 0),
    resource_int("ColorContrast", 1000, &video_color_settings.color_contrast,
                 video_color_set_control, 1),
    resource_int("ColorBrightness", 1000, &video_color_settings.color_brightness,
                 video_color_set_control, 2),
    resource_int("ColorGamma", 880, &video_color_settings.color_gamma, video_color_set_control, 3),
    resource_int("DelayLoopEmulation", 0, &video_color_settings.delay_loop_emulation,
                 video_color_set_pal_switch, 0),
    resource_int("PALEmulation", 0, &video_color_settings.pal_emulation,
                 video_color_set_pal_switch, 1),
    RESOURCE_LIST_END,
};

int video_resources_init(int kind)
{
    int rc = 0;
    if (kind >= 1 && kind <= 3)
        rc |= resources_register(video_color_resources_file);
    if (kind == 2 || kind == 3)
        rc |= resources_register(video_color_resources_picture);
    rc |= ui_hooks.canvas_resources_init();
    return rc;
}

void video_color_set_raster(Raster *raster)
{
    video_color_state.raster = raster;
}

void video_color_set_table(const ChipColorTable *table)
{
    video_color_state.table = table;
}

int video_color_update_palette()
{
    const ChipColorTable *table = video_color_state.table;
    if (table == nullptr || video_color_state.raster == nullptr)
        return 0;

    Palette *palette = nullptr;
    if (video_color_settings.external_palette) {
        // Screenshots are drawn without a window too, so the file is read
        // in every mode. A file that cannot be read (moved, deleted, bad)
        // has said why; the picture falls back to the calculated colours
        // rather than stopping the machine.
        palette = palette_create(table->count, nullptr);
        const char *name = video_color_settings.palette_file;
        if (name == nullptr || palette_load(name, palette) < 0) {
            palette_free(palette);
            palette = nullptr;
            log_error(LOG_HANDLE_DEFAULT, "Cannot load palette `%s'; using the internal palette.",
                      name != nullptr ? name : "");
        }
    }
    if (palette == nullptr) {
        palette = video_color_generate_palette(table);
        if (palette == nullptr)
            return -1;
    }
    return raster_set_palette(video_color_state.raster, palette);
}

void video_convert_yuv_to_rgb(float y, float u, float v, float saturation, float brightness,
                              float contrast, float gamma, PaletteEntry *entry)
{
    float us = u * saturation;
    float vs = v * saturation;
    float rgb[3] = {
        (y + vs + brightness) * contrast,
        (y - 0.19519264f * us - 0.5095466f * vs + brightness) * contrast,
        (y + us + brightness) * contrast,
    };
    // value^G * 255^(1-G) keeps 0 and 255 where they are and bends between.
    float scale = static_cast<float>(std::pow(255.0, 1.0 - static_cast<double>(gamma)));
    int out[3];
    for (int c = 0; c < 3; c++) {
        float value = rgb[c] < 0.0f ? 0.0f
                                    : static_cast<float>(std::pow(static_cast<double>(rgb[c]),
                                                                  static_cast<double>(gamma))) *
                                          scale;
        int n = static_cast<int>(value);
        out[c] = n < 0 ? 0 : (n > 255 ? 255 : n);
    }
    entry->red = static_cast<BYTE>(out[0]);
    entry->green = static_cast<BYTE>(out[1]);
    entry->blue = static_cast<BYTE>(out[2]);
    entry->dither = 0;
    entry->name = nullptr;
}

Palette *video_color_generate_palette(const ChipColorTable *table)
{
    const VideoSettings *s = &video_color_settings;
    float saturation = static_cast<float>(s->color_saturation) / 1000.0f;
    float brightness = 0.128f * static_cast<float>(s->color_brightness - 1000);
    float contrast = static_cast<float>(s->color_contrast) / 1000.0f;
    float gamma = static_cast<float>(s->color_gamma) / 1000.0f;
    unsigned int count = table->count;

    // Chroma of every colour, as U and V of the video signal.
    float *y = static_cast<float *>(xmalloc(sizeof(float) * (count ? count : 1) * 3));
    float *u = y + count;
    float *v = u + count;
    for (unsigned int k = 0; k < count; k++) {
        const ChipColorEntry *e = &table->entries[k];
        float a = (e->angle + table->phase) * 0.017453292519943295f;
        float uk = static_cast<float>(table->saturation * std::cos(static_cast<double>(a)) / 0.493111);
        float vk = static_cast<float>(table->saturation * std::sin(static_cast<double>(a)) / 0.877283);
        if (e->sign == 0) {
            uk = 0.0f;
            vk = 0.0f;
        } else if (e->sign < 0) {
            uk = -uk;
            vk = -vk;
        }
        y[k] = e->luminance;
        u[k] = uk;
        v[k] = vk;
    }

    Palette *palette;
    if (!s->delay_loop_emulation || count > 16) {
        palette = palette_create(count, nullptr);
        for (unsigned int k = 0; k < count; k++)
            video_convert_yuv_to_rgb(y[k], u[k], v[k], saturation, brightness, contrast, gamma,
                                     &palette->entries[k]);
    } else {
        palette = palette_create(count * count, nullptr);
        for (unsigned int i = 0; i < count; i++) {
            for (unsigned int j = 0; j < count; j++) {
                video_convert_yuv_to_rgb(y[j], (u[i] + u[j]) * 0.5f, (v[i] + v[j]) * 0.5f,
                                         saturation, brightness, contrast, gamma,
                                         &palette->entries[i * count + j]);
            }
        }
    }
    free(y);
    return palette;
}
