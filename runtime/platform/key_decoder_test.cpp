#include "runtime/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dz::platform {
namespace {

using pairs = std::vector<std::pair<int, int>>;

// Feeds the bytes at time 0 and collects every key complete by then, then lets the clock
// run past the Esc delay and collects the rest.
pairs decode(const std::string& bytes, uint8_t erase = 127, bool utf8 = true) {
    key_decoder d(erase, utf8, 25);
    d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
    pairs out;
    bios_key k;
    while (d.next(k, 0)) out.emplace_back(k.ch, k.scan);
    while (d.next(k, 1000)) out.emplace_back(k.ch, k.scan);
    return out;
}

struct key_case {
    const char* name;
    std::string bytes;
    pairs expected;
};

const pairs F1{{0, 59}}, F2{{0, 60}}, F3{{0, 61}}, F4{{0, 62}}, F5{{0, 63}}, F6{{0, 64}}, F7{{0, 65}}, F8{{0, 66}},
    F9{{0, 67}}, F10{{0, 68}}, UP{{0, 72}}, DOWN{{0, 80}}, LEFT{{0, 75}}, RIGHT{{0, 77}}, HOME{{0, 71}},
    END{{0, 79}}, INS{{0, 82}}, DEL{{0, 83}}, PGUP{{0, 73}}, PGDN{{0, 81}};

// clang-format off
const key_case cases[] = {
    // xterm, VTE, tmux, screen: SS3 F1-F4, CSI ~ F5-F10
    {"ss3 F1", "\x1bOP", F1}, {"ss3 F2", "\x1bOQ", F2}, {"ss3 F3", "\x1bOR", F3}, {"ss3 F4", "\x1bOS", F4},
    {"F5", "\x1b[15~", F5}, {"F6", "\x1b[17~", F6}, {"F7", "\x1b[18~", F7}, {"F8", "\x1b[19~", F8},
    {"F9", "\x1b[20~", F9}, {"F10", "\x1b[21~", F10},
    // rxvt and the old xterm: CSI 11~..14~
    {"csi F1", "\x1b[11~", F1}, {"csi F2", "\x1b[12~", F2}, {"csi F3", "\x1b[13~", F3}, {"csi F4", "\x1b[14~", F4},
    // Linux console F1-F5
    {"linux F1", "\x1b[[A", F1}, {"linux F2", "\x1b[[B", F2}, {"linux F3", "\x1b[[C", F3},
    {"linux F4", "\x1b[[D", F4}, {"linux F5", "\x1b[[E", F5},
    // arrows, normal and application cursor mode
    {"up", "\x1b[A", UP}, {"down", "\x1b[B", DOWN}, {"right", "\x1b[C", RIGHT}, {"left", "\x1b[D", LEFT},
    {"ss3 up", "\x1bOA", UP}, {"ss3 down", "\x1bOB", DOWN}, {"ss3 right", "\x1bOC", RIGHT}, {"ss3 left", "\x1bOD", LEFT},
    // Home and End in all their forms
    {"csi H", "\x1b[H", HOME}, {"csi F", "\x1b[F", END}, {"ss3 H", "\x1bOH", HOME}, {"ss3 F", "\x1bOF", END},
    {"1~", "\x1b[1~", HOME}, {"4~", "\x1b[4~", END}, {"rxvt 7~", "\x1b[7~", HOME}, {"rxvt 8~", "\x1b[8~", END},
    // the editing block
    {"ins", "\x1b[2~", INS}, {"del", "\x1b[3~", DEL}, {"pgup", "\x1b[5~", PGUP}, {"pgdn", "\x1b[6~", PGDN},
    // Shift gives the plain key: xterm modifier 2, rxvt $ and lower-case arrows
    {"shift up", "\x1b[1;2A", UP}, {"shift F1", "\x1b[1;2P", F1}, {"shift F5", "\x1b[15;2~", F5},
    {"rxvt shift del", "\x1b[3$", DEL}, {"rxvt shift up", "\x1b[a", UP}, {"rxvt shift F3", "\x1b[25~", F3},
    // Ctrl and Alt forms: character 0 with a scan code outside the library's table
    {"ctrl up", "\x1b[1;5A", {{0, 141}}}, {"ctrl left", "\x1b[1;5D", {{0, 115}}},
    {"alt right", "\x1b[1;3C", {{0, 157}}}, {"ctrl F5", "\x1b[15;5~", {{0, 98}}},
    {"ctrl home", "\x1b[1;5H", {{0, 119}}}, {"rxvt ctrl del", "\x1b[3^", {{0, 147}}},
    {"rxvt ctrl up", "\x1bOa", {{0, 141}}}, {"F11", "\x1b[23~", {{0, 133}}}, {"F12", "\x1b[24~", {{0, 134}}},
    // control keys
    {"enter", "\r", {{13, 28}}}, {"ctrl-j", "\n", {{10, 36}}}, {"tab", "\t", {{9, 15}}},
    {"shift-tab", "\x1b[Z", {{0, 15}}}, {"keypad enter", "\x1bOM", {{13, 28}}},
    {"backspace 127", "\x7f", {{8, 14}}}, {"ctrl-backspace 8", "\b", {{127, 14}}},
    {"ctrl-a", "\x01", {{1, 30}}}, {"ctrl-c", "\x03", {{3, 46}}}, {"space", " ", {{32, 57}}},
    {"letters", "aZ1;", {{'a', 30}, {'Z', 44}, {'1', 2}, {';', 39}}},
    // Esc alone (after the delay), Alt+key, Esc Esc
    {"esc", "\x1b", {{27, 1}}}, {"alt-x", "\x1bx", {{0, 45}}}, {"alt-1", "\x1b" "1", {{0, 120}}},
    {"esc esc", "\x1b\x1b", {{27, 1}, {27, 1}}}, {"esc then up", "\x1b\x1b[A", {{27, 1}, {0, 72}}},
    {"alt-[ timed out", "\x1b[", {{0, 26}}},
    // unknown sequences vanish whole, the keys around them stay
    {"unknown csi", "a\x1b[99~b", {{'a', 30}, {'b', 48}}}, {"mouse report", "\x1b[<0;10;5M", {}},
    {"focus", "\x1b[I", {}}, {"unknown ss3", "\x1bOz", {}}, {"broken off", "\x1b[1;5\x1b[B", DOWN},
    {"incomplete times out", "\x1b[15;", {}},
    // UTF-8: characters CP437 has arrive as their code, others as 0
    {"e acute", "\xc3\xa9", {{0x82, 0}}}, {"box corner", "\xe2\x95\x94", {{0xC9, 0}}},
    {"euro", "\xe2\x82\xac", {{0, 0}}}, {"emoji", "\xf0\x9f\x98\x80", {{0, 0}}},
    {"stray continuation", "\x80", {{0, 0}}}, {"truncated", "\xc3", {}},
};
// clang-format on

class DecoderTable : public testing::TestWithParam<key_case> {};

TEST_P(DecoderTable, decodes) {
    const key_case& c = GetParam();
    EXPECT_EQ(decode(c.bytes), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(keys, DecoderTable, testing::ValuesIn(cases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(KeyDecoder, erase_character_decides_backspace) {
    EXPECT_EQ(decode("\b", 8), (pairs{{8, 14}}));
    EXPECT_EQ(decode("\x7f", 8), (pairs{{127, 14}}));
}

// The Linux console sends shifted F1..F8 with the numbers rxvt uses for shifted F3..F10.
TEST(KeyDecoder, shifted_function_keys_by_terminal_family) {
    struct row {
        const char* bytes;
        int console_scan, rxvt_scan;
    };
    const row rows[] = {
        {"\x1b[25~", 59, 61}, {"\x1b[26~", 60, 62}, {"\x1b[28~", 61, 63}, {"\x1b[29~", 62, 64},
        {"\x1b[31~", 63, 65}, {"\x1b[32~", 64, 66}, {"\x1b[33~", 65, 67}, {"\x1b[34~", 66, 68},
        {"\x1b[15~", 63, 63}, {"\x1b[[A", 59, 59},
    };
    for (const auto& r : rows) {
        for (bool console : {true, false}) {
            key_decoder d(127, true, 25, console);
            d.feed(reinterpret_cast<const uint8_t*>(r.bytes), std::strlen(r.bytes), 0);
            bios_key k{};
            ASSERT_TRUE(d.next(k, 0)) << r.bytes + 1;
            EXPECT_EQ(k.ch, 0);
            EXPECT_EQ(k.scan, console ? r.console_scan : r.rxvt_scan) << r.bytes + 1 << " console=" << console;
        }
    }
}

TEST(KeyDecoder, latin1_input_without_utf8) { EXPECT_EQ(decode("\xe9", 127, false), (pairs{{0x82, 0}})); }

TEST(KeyDecoder, lone_esc_waits_for_the_delay) {
    key_decoder d(127, true, 25);
    const uint8_t esc = 0x1b;
    d.feed(&esc, 1, 1000);
    bios_key k;
    EXPECT_FALSE(d.next(k, 1010));
    EXPECT_EQ(d.wait_ms(1010), 15);
    EXPECT_TRUE(d.next(k, 1025));
    EXPECT_EQ(k.ch, 27);
    EXPECT_EQ(k.scan, 1);
    EXPECT_EQ(d.wait_ms(1025), -1);
}

TEST(KeyDecoder, sequence_split_across_reads_within_the_delay) {
    key_decoder d(127, true, 25);
    d.feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, 0);
    bios_key k;
    EXPECT_FALSE(d.next(k, 20));
    d.feed(reinterpret_cast<const uint8_t*>("21~"), 3, 20);
    ASSERT_TRUE(d.next(k, 30));  // the delay counts from the last byte
    EXPECT_EQ(k.scan, 68);
}

TEST(KeyDecoder, overlong_input_is_clipped_never_overrun) {
    key_decoder d(127, true, 25);
    std::string lots(1000, 'x');
    while (d.room() > 0) d.feed(reinterpret_cast<const uint8_t*>(lots.data()), lots.size(), 0);
    bios_key k;
    int n = 0;
    while (d.next(k, 0)) ++n;
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 1000);
    // A sequence that never ends is dropped rather than blocking input forever.
    std::string endless = "\x1b[" + std::string(200, '1');
    d.feed(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), 0);
    std::vector<int> got;
    while (d.next(k, 0)) got.push_back(k.ch);
    EXPECT_TRUE(got.empty());
    d.feed(reinterpret_cast<const uint8_t*>("q"), 1, 0);
    while (d.next(k, 0)) got.push_back(k.ch);
    while (d.next(k, 100)) got.push_back(k.ch);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 'q');
}

}  // namespace
}  // namespace dz::platform
