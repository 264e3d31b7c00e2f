// VIC-II display modes: the nine mode handler sets (standard, multicolour
// and extended colour text, hires and multicolour bitmap, the three illegal
// modes, idle) that the raster engine calls to build a line, with the
// drawing tables they use.
#pragma once

// Builds the drawing tables from the raster's pixel table and installs the
// rebuild as the raster's tables_changed_hook; then the modes.
void vicii_draw_init();
void vicii_draw_init_tables();
void vicii_draw_set_double_size(int double_size);
