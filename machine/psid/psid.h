// The PSID player mode, as the machine layer sees it.
#pragma once

int psid_resources_init();
int psid_cmdline_options_init();
int psid_load_file(const char *path);
void psid_init_driver();
void psid_init_tune();
void psid_set_tune(int tune);
unsigned int psid_increment_frames();
