// VIC-II sprites: sprite DMA at the sprite check (Y compare, Y-expansion
// flip-flop, data counter), position and expansion stores within a line,
// and the draw function that paints the sprites of one line with their
// priority and finds the collisions.
#pragma once

#include "core/types.h"

// Start-up of the sprite drawing: installs the draw function.
void vicii_sprites_init_tables();
void vicii_sprites_set_draw_function(int double_size);

// The per-sprite DMA step of the sprite check (next_visible_mask already
// holds visible_mask).
void vicii_sprites_check_dma();

// New X from the 9-bit register value; p is the pixel position of the
// store's cycle (-65535: at once).
void vicii_sprite_set_x(int sprite, int x, int pixel);

// $D017 store: Y expansion per sprite at the store's cycle.
void vicii_sprites_set_y_expansion(BYTE value, unsigned int cycle);

void vicii_draw_sprites(BYTE *line_ptr, BYTE *foreground_mask);

extern const int vicii_sprite_crunch_table[64];
