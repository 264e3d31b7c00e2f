// Fuzz target: the command line. The input is the argument words, split at
// NUL bytes, after the program name; they go through the option parser of
// the started program as start-up hands them over, every option's setter
// included, and the machine then runs a frame with whatever settings were
// taken. A refused command line must have said why. Every setting is put
// back afterwards.
//
// The words name files the setters may open, write or create (log, REU
// image, sound recording): each input runs in the process's private
// temporary folder, and inputs with a word that could leave it (a "/" or
// "..") are skipped, as are the help options, which end the program.
#include <climits>
#include <cstring>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/resources.h"
#include "fuzz_support.h"

static char fuzz_cwd[PATH_MAX];

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    if (getcwd(fuzz_cwd, sizeof fuzz_cwd) == nullptr) {
        perror("fuzz: getcwd");
        abort();
    }
    return 0;
}

static void fuzz_chdir(const char *dir)
{
    if (chdir(dir) != 0) {
        perror("fuzz: chdir");
        abort();
    }
}

static bool word_allowed(const std::string &w)
{
    if (w.find('/') != std::string::npos || w == "..")
        return false;
    // "-h", "-?" and every abbreviation of "-help".
    if (w == "-?" || (w.size() >= 2 && std::string("-help").compare(0, w.size(), w) == 0))
        return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words = {"orba"};
    std::string word;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += (char)data[i];
        }
    }
    if (size > 0)
        words.push_back(word);
    if (words.size() > 64)
        return 0;
    for (size_t i = 1; i < words.size(); i++)
        if (!word_allowed(words[i]))
            return 0;

    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = (int)words.size();

    fuzz_chdir(fuzz_temp_dir().c_str());
    fuzz_log_begin();
    if (cmdline_parse(&argc, argv.data()) < 0) {
        // The parser reports through the start-up error box, which reaches
        // the log.
        if (!fuzz_log_written())
            fuzz_note_refusal();
    } else {
        // What is left over are the image names, in their order.
        if (argc < 0 || argc >= (int)words.size())
            abort();
        // No host sound device, as at the fuzz start-up ("-default" takes
        // the factory value, sound on).
        resources_set_value("Sound", 0);
        fuzz_machine_run(nullptr, nullptr, 1);
    }
    fuzz_restore_settings();
    fuzz_chdir(fuzz_cwd);
    return 0;
}

// --- seeds -------------------------------------------------------------------

static FuzzBytes args(std::initializer_list<const char *> list)
{
    FuzzBytes b;
    for (const char *w : list) {
        if (!b.empty())
            b.push_back(0);
        b.insert(b.end(), w, w + strlen(w));
    }
    return b;
}

void fuzz_make_seeds(const std::string &dir)
{
    fuzz_save_seed(dir, "empty", FuzzBytes{});
    fuzz_save_seed(dir, "image", args({"game.d64"}));
    fuzz_save_seed(dir, "units", args({"-8", "a.d64", "-9", "b.d81", "-attach8ro", "-1", "t.tap", "x.prg"}));
    fuzz_save_seed(dir, "autostart", args({"-autostart", "x.prg:PROG$41", "-keybuf", "RUN\\n"}));
    fuzz_save_seed(dir, "sound", args({"+sound", "-soundrate", "22050", "-sidmodel", "1", "-sidfilters",
                                        "-mirel", "-mirelsamp", "2", "-mirelpass", "90"}));
    fuzz_save_seed(dir, "video", args({"-ntsc", "-saturation", "1500", "-gamma", "0", "-intpal", "+dsize"}));
    fuzz_save_seed(dir, "speed", args({"-warp", "-speed", "200", "-refresh", "2"}));
    fuzz_save_seed(dir, "bad-numbers", args({"-speed", "fast", "-soundrate", "99999999999"}));
    fuzz_save_seed(dir, "roms", args({"-directory", "$$", "-kernal", "kernal", "-kernalrev", "3"}));
    fuzz_save_seed(dir, "reu", args({"-reu", "-reusize", "512", "-reuimage", "reu.img"}));
    fuzz_save_seed(dir, "cartridges", args({"-cartcrt", "missing.crt", "-cartexpert"}));
    fuzz_save_seed(dir, "drives", args({"-drive8type", "1581", "-virtualdev", "+virtualdev"}));
    fuzz_save_seed(dir, "unknown", args({"-nosuchoption"}));
    fuzz_save_seed(dir, "ambiguous", args({"-cart", "x"}));
    fuzz_save_seed(dir, "prefix", args({"-ntscol", "-sidst"}));
    fuzz_save_seed(dir, "ambiguous-prefix", args({"-pa"}));
    fuzz_save_seed(dir, "missing-argument", args({"-8"}));
    fuzz_save_seed(dir, "lone-dash", args({"-"}));
    fuzz_save_seed(dir, "end-of-options", args({"--", "-8", "x"}));
    fuzz_save_seed(dir, "default", args({"-sidmodel", "1", "-default", "-logfile", "orba.log", "-saveres"}));
    fuzz_save_seed(dir, "empty-words", args({"", "-keybuf", ""}));
}
