// The orba program as a user starts it: help, a bad option, extra arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/platform/platform.h"
#include "temp_dir.h"
#include "testdata.h"

namespace {

class Orba : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        // Keep the user's own settings and log out of it.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    }
    int run(std::vector<std::string> args)
    {
        std::string exe = test_binary_dir() + "/orba";
        std::vector<std::string> storage = {exe};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        int rc = platform_spawn(exe.c_str(), argv.data(), (dir + "/out").c_str(), (dir + "/err").c_str());
        out = read_text_file(dir + "/out");
        err = read_text_file(dir + "/err");
        return rc;
    }
    TempDir temp;
    std::string dir, out, err;
};

TEST_F(Orba, HelpListsEveryOptionAndExitsNormally)
{
    ASSERT_EQ(run({"-console", "-logfile", "-", "-help"}), 0) << err;
    EXPECT_NE(out.find("\nAvailable command-line options:\n\n"), std::string::npos) << out;
    for (const char *option : {"-help\n", "-?\n", "-logfile <name>\n", "-autostart <name>\n", "-8 <name>\n",
                               "-console\n", "+core\n", "-directory <path>\n", "-saveres\n",
                               "-attach8ro\n", "-fs11 <name>\n", "-joydev2 <number>\n"})
        EXPECT_NE(out.find(std::string("\n") + option + "\t"), std::string::npos) << option;
}

TEST_F(Orba, UnknownOptionFails)
{
    int rc = run({"-console", "-nosuchoption"});
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("Unknown option '-nosuchoption'."), std::string::npos) << err;
    EXPECT_NE(err.find("Error parsing command-line options, bailing out. For help use '-help'"),
              std::string::npos);
}

TEST_F(Orba, ExtraArgumentsFail)
{
    int rc = run({"-console", "one.d64", "two.d64"});
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("Extra arguments on command-line:  two.d64"), std::string::npos) << err;
}

}  // namespace
