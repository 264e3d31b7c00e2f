// A VIC-II on its own: the chip started once, reset before each test, RAM
// and colour RAM filled by the test, lines run by dispatching the main
// CPU's alarms cycle by cycle (no CPU). Pixels are read from the raster's
// draw buffer, where each byte is a palette index.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/alarm.h"
#include "core/resources.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "video/raster.h"
#include "video/vicii.h"

class ViciiFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        maincpu_init();
        // The chip's settings, for the collision switches.
        resources_init("C64");
        vicii_resources_init();
        resources_set_value("CheckSsColl", 1);
        resources_set_value("CheckSbColl", 1);
        resources_set_value("VideoCache", 0);
        ASSERT_NE(vicii_init(), nullptr);
    }

    void SetUp() override
    {
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        maincpu_clk = 0;
        maincpu_rmw_flag = 0;
        std::memset(mem_ram, 0, sizeof(mem_ram));
        std::memset(vicii.color_ram, 0, sizeof(vicii.color_ram));
        vicii_reset();
        vicii.raster.skip_frame = 0;
        // As after a whole frame: the window opens at line 51, the chip is
        // idle until the first bad line, the rows count from 0.
        vicii.raster.blanked = 1;
        vicii.in_idle_state = vicii.raster.idle_state = 1;
        vicii.row_base = vicii.video_counter = 0;
        maincpu_clk = 6;
        vicii_powerup();
        vicii.irq_status = 0;
        vicii.ss_collision_latch = vicii.sb_collision_latch = 0;
        for (int i = 0; i < 8; i++) {
            RasterSprite *s = &vicii.raster.sprite_status.sprites[i];
            s->dma_active = 0;
            s->data_counter = 0;
        }
        vicii.raster.sprite_status.visible_mask = vicii.raster.sprite_status.next_visible_mask = 0;
        raster_force_repaint(&vicii.raster);
    }

    void store(WORD addr, BYTE value) { vicii_store(addr, value); }

    void run_to(Clock clk)
    {
        while (maincpu_clk < clk) {
            maincpu_clk++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
    }

    // To the end of raster line `line` of the current frame (its draw alarm).
    void run_through_line(unsigned int line)
    {
        const ViciiTiming *t = vicii_get_timing();
        Clock frame = (maincpu_clk / t->cycles_per_frame) * t->cycles_per_frame;
        run_to(frame + (Clock)(line + 1) * t->cycles_per_line);
    }

    // To cycle `cycle` of line `line` of the current frame.
    void run_to_cycle(unsigned int line, unsigned int cycle)
    {
        const ViciiTiming *t = vicii_get_timing();
        Clock frame = (maincpu_clk / t->cycles_per_frame) * t->cycles_per_frame;
        run_to(frame + (Clock)line * t->cycles_per_line + cycle);
    }

    static BYTE pixel(int x, int y)
    {
        const DrawBuffer *db = vicii.raster.draw_buffer;
        return db->pixels[(size_t)y * db->width + vicii.raster.geometry.extra_offscreen_border + x];
    }
};
