/*
 * Resolves test paths at each call: an environment variable that is set and not empty wins over
 * the default compiled into the binary.
 */
#include "testdata.h"

#include <cstdlib>
#include <sys/stat.h>

std::string testdata_path(const std::string &relative)
{
    const char *env = std::getenv("ORBA_TESTDATA");
    std::string base = (env && *env) ? env : ORBA_TESTDATA_DEFAULT;
    return base + "/" + relative;
}

bool testdata_exists(const std::string &relative)
{
    struct stat st;
    return stat(testdata_path(relative).c_str(), &st) == 0;
}

std::string test_binary_dir()
{
    const char *env = std::getenv("ORBA_BINARY_DIR");
    return (env && *env) ? env : ORBA_BINARY_DIR;
}
