// Registration of the sound output devices, in the order the sound core
// registers them: "dx" and "wmm" play through the host's audio, "dummy" and
// "speed" discard, "fs" records raw samples, "dump" logs SID register
// stores as text, "wav" records a WAV file.
#pragma once

int sounddev_dx_register();
int sounddev_wmm_register();
int sounddev_dummy_register();
int sounddev_fs_register();
int sounddev_speed_register();
int sounddev_dump_register();
int sounddev_wav_register();
