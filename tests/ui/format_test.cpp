/*
 * Checks the launcher's size and remaining-time texts against tables of exact results, placed
 * mostly at the limits where the unit or the layout changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/format.h"

namespace ondrel {

namespace {

struct Case {
    uint64_t value;
    const char* text;
};

TEST(FormatBytes, UnitIsChosenBeforeRounding) {
    // UINT64_MAX is just under 2^24 of these, which one decimal rounds up to 16777216.0.
    constexpr uint64_t kTiB = 1024ULL * 1024 * 1024 * 1024;
    const Case cases[] = {
        {0, "0 Б"},
        {1023, "1023 Б"},
        {1024, "1.0 КБ"},
        {1536, "1.5 КБ"},
        {1048575, "1024.0 КБ"},  // just under a megabyte stays in kilobytes
        {1048576, "1.0 МБ"},
        {5492165909ULL, "5.1 ГБ"},
        {kTiB - 1, "1024.0 ГБ"},
        {kTiB, "1.0 ТБ"},
        {5000 * kTiB, "5000.0 ТБ"},  // nothing above terabytes
        {UINT64_MAX, "16777216.0 ТБ"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatBytes(c.value), c.text) << c.value;
}

TEST(FormatRemaining, MinutesThenHours) {
    // Values are seconds: 4990 = 3600 + 23 × 60 + 10 gives 1:23:10. Hours are not wrapped into
    // days.
    const Case cases[] = {
        {0, "0:00"},       {59, "0:59"},      {409, "6:49"},         {3599, "59:59"},
        {3600, "1:00:00"}, {4990, "1:23:10"}, {360000, "100:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatRemaining(c.value), c.text) << c.value;
}

}  // namespace

}  // namespace ondrel
