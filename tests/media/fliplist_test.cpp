// Fliplist: ring order as images are added and stepped through, removal,
// the fliplist file written and read back, and units without a ring.
#include <gtest/gtest.h>

#include <string>

#include "core/resources.h"
#include "disk_fixture.h"
#include "log_capture.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/fliplist.h"
#include "media/serial.h"
#include "temp_dir.h"

namespace {

// Each test gets two formatted images in its own folder and starts with the rings of units 8 and 9
// empty. The rings live in the fliplist module, not in this object, so SetUp has to clear them.
class FliplistTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        attach_resources_init();
        mem_build_tables();
        vdrive_init();
        serial_init(nullptr, 0xa4);
        attach_init();
    }
    TempDir dir;
    std::string a, b;
    void SetUp() override
    {
        a = dir.file("a.d64");
        b = dir.file("b.d64");
        disk_make_formatted(a, DISK_IMAGE_TYPE_D64, 35, "A");
        disk_make_formatted(b, DISK_IMAGE_TYPE_D64, 35, "B");
        fliplist_clear_list(8);
        fliplist_clear_list(9);
    }
    void TearDown() override { attach_detach_disk(-1); }
    std::string attached() { return attach_get_disk_name(8) ? attach_get_disk_name(8) : "<none>"; }
};

TEST_F(FliplistTest, RingOrderAndStepping)
{
    LogCapture log;
    fliplist_add_image(8);  // nothing attached since start-up of this ring's test
    EXPECT_EQ(fliplist_get_head(8), nullptr);
    EXPECT_EQ(fliplist_attach_head(8, 1), 0);  // empty ring

    ASSERT_EQ(attach_disk(8, a.c_str()), 0);
    fliplist_add_image(8);
    ASSERT_EQ(attach_disk(8, b.c_str()), 0);
    fliplist_add_image(8);
    EXPECT_TRUE(log.contains("Adding `" + b + "' to fliplist[8]"));
    // An added image becomes the head. With two entries the ring closes on itself, so a is both
    // the next and the previous of b.
    EXPECT_EQ(fliplist_get_head(8), b);
    EXPECT_EQ(fliplist_get_next(8), a);
    EXPECT_EQ(fliplist_get_prev(8), a);

    // Each step moves the head and attaches the new one: b to a, to b, to a. With two entries both
    // directions land on the other image.
    EXPECT_EQ(fliplist_attach_head(8, 1), 0);
    EXPECT_EQ(attached(), a);
    EXPECT_EQ(fliplist_attach_head(8, 1), 0);
    EXPECT_EQ(attached(), b);
    EXPECT_EQ(fliplist_attach_head(8, 0), 0);
    EXPECT_EQ(attached(), a);

    FliplistEntry *e = fliplist_init_iterate(8);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(fliplist_get_image(e), a);
    EXPECT_EQ(fliplist_get_unit(e), 8);
    e = fliplist_next_iterate(8);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(fliplist_get_image(e), b);
    // The walk starts at the head and ends with null after one round instead of coming back to a.
    EXPECT_EQ(fliplist_next_iterate(8), nullptr);

    fliplist_remove(8, "nothere.d64");
    EXPECT_TRUE(log.contains("Cannot remove `nothere.d64'; not found in fliplist[8]"));
    EXPECT_EQ(fliplist_get_head(8), a);
    // Without a name the entry that goes is a, here both the head and the attached disk.
    fliplist_remove(8, nullptr);
    EXPECT_EQ(fliplist_get_head(8), b);
    fliplist_remove(8, b.c_str());
    EXPECT_EQ(fliplist_get_head(8), nullptr);
    fliplist_log_list(8);
    EXPECT_TRUE(log.contains("\tnothing"));
}

TEST_F(FliplistTest, SaveAndLoadTheFile)
{
    ASSERT_EQ(attach_disk(8, a.c_str()), 0);
    fliplist_add_image(8);
    ASSERT_EQ(attach_disk(8, b.c_str()), 0);
    fliplist_add_image(8);
    std::string file = dir.file("list.vfl");
    ASSERT_EQ(fliplist_save_list(8, file.c_str()), 0);
    // Names are written from the head on, so b comes first.
    EXPECT_EQ(read_text_file(file), "# Orba fliplist file\n\n" + b + "\n" + a + "\n");

    // Unit 8 is emptied first, so a disk found there afterwards was attached by the load.
    attach_detach_disk(8);
    ASSERT_EQ(fliplist_load_list(8, file.c_str(), 1), 0);
    EXPECT_EQ(fliplist_get_head(8), b);  // the head stepped from the last name, a, to b
    EXPECT_EQ(attached(), b);
    // Each name read becomes the head, so the last one, a, stays there when the load does not step
    // on and attach.
    ASSERT_EQ(fliplist_load_list(8, file.c_str(), 0), 0);
    EXPECT_EQ(fliplist_get_head(8), a);
    EXPECT_EQ(fliplist_get_next(8), b);

    // Blank lines, trailing blanks, a longer first line; an over-long line is skipped whole.
    std::string loose = dir.file("loose.vfl");
    write_text_file(loose, "# Orba fliplist file, more\n\n\n" + a + "   \n" + std::string(3000, 'x') + "\n\n" + b + "\t\n");
    ASSERT_EQ(fliplist_load_list(8, loose.c_str(), 0), 0);
    EXPECT_EQ(fliplist_get_head(8), b);
    EXPECT_EQ(fliplist_get_next(8), a);
    EXPECT_EQ(fliplist_get_prev(8), a);

    std::string bad = dir.file("bad.vfl");
    write_text_file(bad, "# Orba flip\n" + a + "\n");
    LogCapture log;
    // The first line is too short to match, and the load fails without clearing the ring.
    EXPECT_EQ(fliplist_load_list(8, bad.c_str(), 0), -1);
    EXPECT_TRUE(log.contains("File " + bad + " is not a fliplist file"));
    EXPECT_EQ(fliplist_get_head(8), b);  // the ring is untouched

    fliplist_clear_list(9);
    // Saving an empty ring counts as success but makes no file.
    EXPECT_EQ(fliplist_save_list(9, dir.file("empty.vfl").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.vfl")));
}

TEST_F(FliplistTest, UnitsWithoutRingsAreIgnored)
{
    LogCapture log;
    ASSERT_EQ(attach_disk(10, a.c_str()), 0);
    fliplist_add_image(10);
    // Unit 10 takes a disk but has no ring, and the image must not end up in ring 8 either.
    EXPECT_EQ(fliplist_get_head(10), nullptr);
    EXPECT_EQ(fliplist_get_head(8), nullptr);
    EXPECT_EQ(fliplist_attach_head(11, 1), 0);
    std::string file = dir.file("l.vfl");
    write_text_file(file, "# Orba fliplist file\n\n" + a + "\n");
    EXPECT_EQ(fliplist_load_list(11, file.c_str(), 1), -1);
    EXPECT_TRUE(log.contains("Fliplist: unit 10 has no fliplist."));
}

}  // namespace
