// The registry of graphics output drivers.
#include "video/gfxoutput.h"

#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"

namespace {

// Checks the list of graphics output drivers: gfxoutput_init() fills it with BMP and PNG,
// gfxoutput_register() appends to it, and it is read by iterator or by name. The list and the
// iterator position are shared state of the module, so each test begins with gfxoutput_init().
TEST(GfxOutputTest, DriversInRegistrationOrder)
{
    ASSERT_EQ(gfxoutput_init(), 0);
    EXPECT_EQ(gfxoutput_num_drivers(), 2);
    const GfxOutputDriver *d = gfxoutput_drivers_iter_init();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "BMP");
    EXPECT_STREQ(d->display_name, "bmp");
    d = gfxoutput_drivers_iter_next();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "PNG");
    EXPECT_STREQ(d->display_name, "png");
    EXPECT_EQ(gfxoutput_drivers_iter_next(), nullptr);
    // Asking again past the end keeps giving null and does not wrap round.
    EXPECT_EQ(gfxoutput_drivers_iter_next(), nullptr);
}

TEST(GfxOutputTest, RegisterAppendsAndInitStartsAfresh)
{
    // Static because the registry hands back this very object, not a copy.
    static const GfxOutputDriver extra = {"TEST", "tst", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(gfxoutput_init(), 0);
    gfxoutput_register(&extra);
    EXPECT_EQ(gfxoutput_num_drivers(), 3);
    EXPECT_EQ(gfxoutput_get_driver("TEST"), &extra);
    gfxoutput_drivers_iter_init();
    gfxoutput_drivers_iter_next();
    EXPECT_EQ(gfxoutput_drivers_iter_next(), &extra);

    ASSERT_EQ(gfxoutput_init(), 0);
    EXPECT_EQ(gfxoutput_num_drivers(), 2);
}

TEST(GfxOutputTest, LookupIsExactAndLogsWhatIsMissing)
{
    ASSERT_EQ(gfxoutput_init(), 0);
    EXPECT_NE(gfxoutput_get_driver("PNG"), nullptr);
    LogCapture log;
    // The lookup is case-sensitive, and the display name "png" does not count as a name.
    EXPECT_EQ(gfxoutput_get_driver("png"), nullptr);
    EXPECT_TRUE(log.contains("Graphics Output: Error - Requested graphics output driver png not found.\n"))
        << log.text();
    EXPECT_EQ(gfxoutput_get_driver("GIF"), nullptr);
}

}  // namespace
