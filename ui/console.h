// Console windows (the monitor's text window, the log window).
#pragma once

int console_init();
void console_close_all();
