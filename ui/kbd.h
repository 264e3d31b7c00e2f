// The host keyboard map's settings.
#pragma once

int kbd_resources_init();
int kbd_cmdline_options_init();
