/*
 * Pins down the rules by which an entry point reads its numeric argument and reports failure. The
 * version test goes through the loaded module, while the others call the reading and guarding
 * functions directly, so a fault there shows without loading anything.
 */
#include "frame/frame.h"
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using quarnel::testing::LoadedModule;

TEST(Frame, VersionAnswersTwoForAnyArguments)
{
    LoadedModule module;
    auto version = module.entry("Version");
    ASSERT_NE(version, nullptr);
    char text[] = "anything";
    char buffer[16] = "buffer";
    EXPECT_EQ(version(nullptr, 0.0, nullptr), 2.0f);
    EXPECT_EQ(version(text, std::nan(""), buffer), 2.0f);
    EXPECT_EQ(version(text, -1e300, nullptr), 2.0f);
    EXPECT_STREQ(text, "anything");
    EXPECT_STREQ(buffer, "buffer");
}

TEST(Frame, ValueAsFlagIsSetOnlyByExactlyOne)
{
    // 0.9999999999 and 1.0000000001 would both round to 1.0f, so these cases fail if the value is
    // narrowed to float before it is compared.
    struct Case {
        double value;
        bool flag;
    } cases[] = {
        {1.0, true},  {0.9999999999, false}, {1.0000000001, false}, {2.0, false},
        {0.0, false}, {-1.0, false},         {std::nan(""), false}, {INFINITY, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarnel::readFlag(c.value), c.flag) << "value " << c.value;
}

TEST(Frame, ValueAsIntegerTruncatesTowardZeroWithinThirtyTwoBits)
{
    // 2147483647.9 truncates to an int that fits, whereas 2147483648.0 does not and gives the
    // lowest int, as NaN and the infinities do.
    const int lowest = std::numeric_limits<int>::min();
    struct Case {
        double value;
        int integer;
    } cases[] = {
        {1.9, 1},
        {-0.9, 0},
        {2.9, 2},
        {-1.0, -1},
        {2147483647.9, 2147483647},
        {-2147483648.9, lowest},
        {-2147483649.0, lowest},
        {2147483648.0, lowest},
        {std::nan(""), lowest},
        {INFINITY, lowest},
        {-INFINITY, lowest},
        {1e300, lowest},
        {3e9, lowest},
        {-3e9, lowest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarnel::readInteger(c.value), c.integer) << "value " << c.value;
}

TEST(Frame, GuardTurnsAnEscapingExceptionIntoTheFailureResult)
{
    EXPECT_EQ(quarnel::guarded(7.0f, [] { return 1.0f; }), 1.0f);
    // A lambda that only throws would deduce void, so the return type is spelled out.
    EXPECT_EQ(quarnel::guarded(7.0f, []() -> float { throw std::bad_alloc(); }), 7.0f);
    EXPECT_EQ(quarnel::guarded(7.0f, []() -> float { throw std::runtime_error("x"); }), 7.0f);
}

} // namespace
