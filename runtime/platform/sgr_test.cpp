#include "runtime/platform/sgr.h"

#include <gtest/gtest.h>

#include <string>

namespace dz::platform {
namespace {

// The bytes that set a display attribute from the terminal's default state.
std::string from_reset(uint8_t attr, colour_model model) {
    char buf[SGR_MAX];
    int n = sgr_change(nullptr, rendition_of(attr, model), model, buf);
    return std::string(buf, static_cast<size_t>(n));
}

TEST(Sgr, PcColoursInAnsiOrder) {
    struct row {
        uint8_t attr;
        const char* bytes;
    };
    // Foregrounds 0..15 on black, then each background.
    // clang-format off
    const row rows[] = {
        {0x00, "\x1b[0;30;40m"}, {0x01, "\x1b[0;34;40m"}, {0x02, "\x1b[0;32;40m"}, {0x03, "\x1b[0;36;40m"},
        {0x04, "\x1b[0;31;40m"}, {0x05, "\x1b[0;35;40m"}, {0x06, "\x1b[0;33;40m"}, {0x07, "\x1b[0;37;40m"},
        {0x08, "\x1b[0;90;40m"}, {0x09, "\x1b[0;94;40m"}, {0x0A, "\x1b[0;92;40m"}, {0x0B, "\x1b[0;96;40m"},
        {0x0C, "\x1b[0;91;40m"}, {0x0D, "\x1b[0;95;40m"}, {0x0E, "\x1b[0;93;40m"}, {0x0F, "\x1b[0;97;40m"},
        {0x17, "\x1b[0;37;44m"}, {0x27, "\x1b[0;37;42m"}, {0x37, "\x1b[0;37;46m"}, {0x47, "\x1b[0;37;41m"},
        {0x57, "\x1b[0;37;45m"}, {0x67, "\x1b[0;37;43m"}, {0x70, "\x1b[0;30;47m"},
        {0x9E, "\x1b[0;5;93;44m"},  // blink bit
    };
    // clang-format on
    for (const auto& r : rows)
        EXPECT_EQ(from_reset(r.attr, colour_model::ansi16), r.bytes) << std::hex << int(r.attr);
    EXPECT_EQ(from_reset(0x6E, colour_model::truecolor), "\x1b[0;38;2;255;255;85;48;2;170;85;0m");
}

TEST(Sgr, MonochromeAdapterRules) {
    struct row {
        uint8_t attr;
        bool bold, underline, reverse, blink;
    };
    // clang-format off
    const row rows[] = {
        {0x07, false, false, false, false}, {0x0F, true, false, false, false},
        {0x01, false, true, false, false},  {0x09, true, true, false, false},
        {0x70, false, false, true, false},  {0x87, false, false, false, true},
        {0xF0, false, false, true, true},   {0x78, true, false, true, false},
        {0x71, false, true, false, false},  {0x02, false, false, false, false},
        {0x0A, true, false, false, false},
    };
    // clang-format on
    for (const auto& r : rows) {
        rendition got = rendition_of(r.attr, colour_model::mono);
        SCOPED_TRACE(std::to_string(r.attr));
        EXPECT_EQ(got.bold, r.bold);
        EXPECT_EQ(got.underline, r.underline);
        EXPECT_EQ(got.reverse, r.reverse);
        EXPECT_EQ(got.blink, r.blink);
        EXPECT_EQ(got.fg, -1);  // never a colour
        EXPECT_EQ(got.bg, -1);
        EXPECT_FALSE(attr_invisible(r.attr, colour_model::mono));
    }
    for (uint8_t invisible : {0x00, 0x08, 0x80}) {
        EXPECT_TRUE(attr_invisible(invisible, colour_model::mono)) << int(invisible);
        EXPECT_EQ(rendition_of(invisible, colour_model::mono), rendition{});
    }
}

}  // namespace
}  // namespace dz::platform
