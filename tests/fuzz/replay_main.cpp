// Replay driver of a fuzz target for the test suite (built with g++ and the
// address and undefined-behaviour sanitizers): runs every file named on the
// command line, and every file in every folder named, once through the
// target, in name order. A sanitizer report, an abort or a refused file
// that left no message in the log fails the test.
//
//   fuzz_<name> <file-or-folder>...   replay
//   fuzz_<name> --seeds <folder>      write the target's seed corpus
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz_support.h"

static void collect(const std::string &path, std::vector<std::string> &files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: %s: not found\n", path.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR *d = opendir(path.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        collect(path + "/" + n, files);
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--seeds") == 0) {
        LLVMFuzzerInitialize(&argc, &argv);
        fuzz_make_seeds(argv[2]);
        return 0;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++)
        collect(argv[i], files);
    if (files.empty()) {
        fprintf(stderr, "usage: %s <file-or-folder>... | --seeds <folder>\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    // ORBA_FUZZ_VERBOSE=1 shows what each input logged.
    bool verbose = getenv("ORBA_FUZZ_VERBOSE") != nullptr;
    for (const std::string &f : files) {
        FuzzBytes bytes = fuzz_read_file(f);
        fprintf(stderr, "replay: %s (%zu bytes)\n", f.c_str(), bytes.size());
        int silent_before = fuzz_silent_refusals();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (fuzz_silent_refusals() != silent_before)
            fprintf(stderr, "replay: %s was refused without a message in the log\n", f.c_str());
        if (verbose)
            fuzz_log_dump(stderr);
    }
    fprintf(stderr, "replay: %zu inputs, %d refused without a message in the log\n", files.size(),
            fuzz_silent_refusals());
    // A refused file must tell the user why.
    return fuzz_silent_refusals() == 0 ? 0 : 1;
}
