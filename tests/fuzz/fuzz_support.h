// Shared pieces of the fuzz targets. Every target is one <name>_fuzz.cpp
// that defines the two libFuzzer entry points and fuzz_make_seeds; the same
// file links either with libFuzzer (scripts/fuzz, clang) or with
// replay_main.cpp (the test suite, g++), which runs each corpus file once.
//
// Inputs reach the parsers the way a user's files do: written to a file in
// a private temporary folder and opened by name through the emulator's own
// entry point. After each call the file must still hold the input (no parser
// may change the user's file), and targets that load into the machine run it
// for a few frames afterwards, so state taken from the file is exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Writes valid files of each kind and variant the target reads into dir
// (the seed corpus); defined by every target.
void fuzz_make_seeds(const std::string &dir);

typedef std::vector<uint8_t> FuzzBytes;

// This process's private temporary folder (made on first use, removed at
// exit).
const std::string &fuzz_temp_dir();
// Points TMPDIR at a new folder <temp>/tmp, so the temporaries the code
// under test makes can be counted there; returns the folder.
std::string fuzz_private_tmpdir();
// The entries of dir (not counting names that begin with '.'); 0 when it
// cannot be read.
int fuzz_count_entries(const std::string &dir);
// Aborts (a finding) when the compressed-file layer left a file in dir,
// the folder fuzz_private_tmpdir made.
void fuzz_check_no_temporary(const std::string &dir);
// Writes data as <temp>/<name> and returns the full path.
std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size);
FuzzBytes fuzz_read_file(const std::string &path);
// Aborts (a finding) when the file at path no longer holds exactly data.
void fuzz_check_unchanged(const std::string &path, const uint8_t *data, size_t size);
// Stores one seed file dir/name.
void fuzz_save_seed(const std::string &dir, const std::string &name, const FuzzBytes &bytes);
// One field of a file format: offset and length in bytes.
struct FuzzField {
    size_t offset;
    size_t length;
};
// Stores name and its broken variants: cut short (at half, one byte short),
// oversized (64 KB of junk after the end), and each field in turn set to all
// ones and to all zeros.
void fuzz_save_variants(const std::string &dir, const std::string &name, const FuzzBytes &bytes,
                        const std::vector<FuzzField> &fields);

// The log goes to a scratch file that is emptied before each input, so a
// target can tell whether a refused file was reported.
void fuzz_log_begin();
// 1 when something was logged since fuzz_log_begin.
int fuzz_log_written();
// A target calls this when its entry point refused the input: the refusal
// must come with an error or warning in the log or an error shown to the
// user. Silent ones are counted; the replay fails on any.
void fuzz_note_refusal();
// Copies what was logged since fuzz_log_begin to out.
void fuzz_log_dump(FILE *out);
int fuzz_silent_refusals();

// Starts the whole program once, as `orba -console` with stand-in ROM
// images of our own, no sound, warp speed and settings folders in the
// temporary folder; with melo, in the SID-tune player mode. Aborts when
// start-up fails.
void fuzz_machine_start(bool melo = false);
// The stand-in ROM folder used by fuzz_machine_start.
const std::string &fuzz_rom_dir();
// Resets the machine and runs it; at the first frame, action(data) runs
// between two instructions (as the user's menu actions do), then the
// machine runs `frames` more frames and the call returns.
void fuzz_machine_run(void (*action)(void *data), void *data, int frames);
// The snapshot targets' input: written as <temp>/<name> and loaded the way
// the user's "load snapshot" does it, between two instructions; the machine
// then runs on for two frames and the file must be unchanged. A refusal
// is not counted: the caller reports it ("Cannot load snapshot file.").
void fuzz_machine_read_snapshot(const std::string &name, const uint8_t *data, size_t size);
// A snapshot of the running machine (with the ROMs when save_roms is 1),
// taken between two instructions after a reset.
FuzzBytes fuzz_machine_snapshot(int save_roms);
// Puts every setting back to the values it had after start-up.
void fuzz_restore_settings();
