#include "runtime/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    {"unknown csi", "a\x1b[99~b", {{'a', 30}, {'b', 48}}},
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

// vt100 sends ^H for Backspace (terminfo kbs) while stty's erase is often DEL: both are
// Backspace then; ^H is Ctrl-Backspace only where the Backspace key sends DEL.
TEST(KeyDecoder, terminfo_backspace_key_is_backspace) {
    struct row {
        uint8_t erase, kbs;
        const char* bytes;
        pairs expected;
    };
    const row rows[] = {
        {127, 8, "\b", {{8, 14}}},   {127, 8, "\x7f", {{8, 14}}}, {127, 127, "\b", {{127, 14}}},
        {127, 0, "\b", {{127, 14}}}, {8, 127, "\x7f", {{8, 14}}}, {8, 8, "\x7f", {{127, 14}}},
        // an unknown kbs is no key: NUL stays Ctrl-@
        {127, 0, "\0", {{0, 3}}},    {8, 0, "\0", {{0, 3}}},
    };
    for (const row& r : rows) {
        key_decoder d(r.erase, true, 25, false, r.kbs);
        d.feed(reinterpret_cast<const uint8_t*>(r.bytes), 1, 0);
        pairs got;
        bios_key k;
        while (d.next(k, 0)) got.emplace_back(k.ch, k.scan);
        EXPECT_EQ(got, r.expected) << "erase " << int(r.erase) << " kbs " << int(r.kbs);
    }
}

// Every input the bytes make, as text: K(ch,scan), M(button,p|r[,motion],row,col) with
// 0-based cells, P"text" for a paste (other than ASCII as <hex>; + when cut).
std::string inputs(const std::string& bytes, long later = 2000) {
    key_decoder d(127, true, 25);
    d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
    std::string out;
    key_decoder::input in{};
    auto one = [&] {
        if (!out.empty()) out += ' ';
        if (in.what == key_event::key) {
            out += "K(" + std::to_string(in.key.ch) + "," + std::to_string(in.key.scan) + ")";
        } else if (in.what == key_event::mouse) {
            out += "M(" + std::to_string(in.mouse.button) + (in.mouse.press ? ",p" : ",r") +
                   (in.mouse.motion ? ",motion" : "") + "," + std::to_string(in.mouse.row) + "," +
                   std::to_string(in.mouse.col) + ")";
        } else {
            const paste_text& p = d.paste();
            out += "P\"";
            for (int i = 0; i < p.len; ++i) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02x>", p.ch[i]);
                out += p.ch[i] >= 32 && p.ch[i] < 127 ? std::string(1, static_cast<char>(p.ch[i])) : hex;
            }
            out += "\"";
            if (p.cut) out += "+";
        }
    };
    while (d.next(in, 0)) one();
    while (d.next(in, later)) one();
    EXPECT_EQ(d.wait_ms(later), -1);
    return out;
}

struct input_case {
    const char* name;
    std::string bytes;
    const char* expected;
};

// clang-format off
const input_case input_cases[] = {
    // SGR (1006): CSI < button ; column ; row, M press, m release
    {"sgr left press", "\x1b[<0;10;5M", "M(0,p,4,9)"},
    {"sgr left release", "\x1b[<0;10;5m", "M(0,r,4,9)"},
    {"sgr right", "\x1b[<2;1;1M", "M(2,p,0,0)"},
    {"sgr ctrl click keeps the button", "\x1b[<16;80;24M", "M(0,p,23,79)"},
    {"sgr wheel up", "\x1b[<64;40;12M", "M(64,p,11,39)"},
    {"sgr wheel down", "\x1b[<65;40;12M", "M(65,p,11,39)"},
    {"sgr drag", "\x1b[<32;3;4M", "M(0,p,motion,3,2)"},
    {"sgr wide screen", "\x1b[<0;300;100M", "M(0,p,99,299)"},
    // X10 (1000 without 1006): CSI M and three bytes of value + 32
    {"x10 left press", "\x1b[M *%", "M(0,p,4,9)"},
    {"x10 release", "\x1b[M#*%", "M(3,r,4,9)"},
    {"x10 wheel down", "\x1b[Ma*%", "M(65,p,4,9)"},
    {"x10 high column", "\x1b[M \xff!", "M(0,p,0,222)"},
    // the keys around a report stay as they are
    {"keys around", "a\x1b[<0;1;1Mb", "K(97,30) M(0,p,0,0) K(98,48)"},
    {"two reports", "\x1b[<0;2;3M\x1b[<0;2;3m", "M(0,p,2,1) M(0,r,2,1)"},
    // malformed reports are swallowed whole, never leaked as characters
    {"sgr two numbers", "\x1b[<0;10Mx", "K(120,45)"},
    {"sgr four numbers", "\x1b[<0;1;2;3Mx", "K(120,45)"},
    {"sgr empty number", "\x1b[<0;;5Mx", "K(120,45)"},
    {"sgr zero column", "\x1b[<0;0;5Mx", "K(120,45)"},
    {"sgr colon", "\x1b[<0:1;2;3Mx", "K(120,45)"},
    {"sgr huge", "\x1b[<0;99999999;5Mx", "K(120,45)"},
    {"sgr other final", "\x1b[<0;1;2Hx", "K(120,45)"},
    {"urxvt form", "\x1b[32;10;5Mx", "K(120,45)"},
    {"x10 zero column", "\x1b[M  !x", "K(120,45)"},
    // beyond column or row 223 xterm sends 0 for the coordinate: a whole report, off our screen
    {"x10 column beyond 223", std::string("\x1b[M \0!x", 7), "K(120,45)"},
    {"x10 row beyond 223", std::string("\x1b[M !\0x", 7), "K(120,45)"},
    {"x10 release beyond 223", std::string("\x1b[M#\0\0x", 7), "K(120,45)"},
    // cut reports: what came is dropped, the byte that cut them (an Esc) stays theirs
    {"sgr cut by esc", "\x1b[<0;10\x1b[A", "K(0,72)"},
    {"sgr cut times out", "\x1b[<0;10;5", ""},
    {"x10 cut by esc", "\x1b[M \x1b[B", "K(0,80)"},
    {"x10 cut times out", "\x1b[M *", ""},
    {"x10 cut by enter", "\x1b[M\r", "K(13,28)"},
    // bracketed paste (2004): one paste, not typed keys
    {"paste", "\x1b[200~(512) 555-1234\x1b[201~", "P\"(512) 555-1234\""},
    {"paste keeps line breaks and controls", "\x1b[200~a\r\nb\tc\x1b[201~", "P\"a<0d><0a>b<09>c\""},
    {"paste utf8 to cp437", "\x1b[200~\xc3\xa9\xe2\x82\xac\x1b[201~", "P\"<82><00>\""},
    {"paste then keys", "\x1b[200~x\x1b[201~y", "P\"x\" K(121,21)"},
    {"keys then paste", "y\x1b[200~x\x1b[201~", "K(121,21) P\"x\""},
    {"empty paste", "\x1b[200~\x1b[201~", "P\"\""},
    {"esc inside a paste is text", "\x1b[200~a\x1b[Ab\x1b[201~", "P\"a<1b>[Ab\""},
    {"paste without its end", "\x1b[200~abc", "P\"abc\""},
    {"paste cut in its end bracket", "\x1b[200~abc\x1b[20", "P\"abc\""},
    {"end bracket alone", "\x1b[201~x", "K(120,45)"},
};
// clang-format on

class InputTable : public testing::TestWithParam<input_case> {};

TEST_P(InputTable, decodes) {
    const input_case& c = GetParam();
    EXPECT_EQ(inputs(c.bytes), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(mouse_and_paste, InputTable, testing::ValuesIn(input_cases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// The keys-only reading passes reports and pastes over.
TEST(KeyDecoder, keys_only_reading_passes_mouse_and_paste_over) {
    EXPECT_EQ(decode("a\x1b[<0;10;5M\x1b[200~zz\x1b[201~b"), (pairs{{'a', 30}, {'b', 48}}));
}

// A paste arrives in pieces over a slow link: it stays one paste while bytes keep coming,
// the end bracket may be split, and a long paste keeps what fits and says it was cut.
TEST(KeyDecoder, paste_in_pieces_and_overlong) {
    key_decoder d(127, true, 25);
    key_decoder::input in{};
    auto feed = [&](const std::string& b, long t) {
        d.feed(reinterpret_cast<const uint8_t*>(b.data()), b.size(), t);
    };
    feed("\x1b[200~ab", 0);
    EXPECT_FALSE(d.next(in, 0));
    EXPECT_EQ(d.wait_ms(0), key_decoder::PASTE_IDLE_MS);
    feed("c\x1b[2", 600);
    EXPECT_FALSE(d.next(in, 900));
    feed("01~d", 1200);
    ASSERT_TRUE(d.next(in, 1200));
    ASSERT_EQ(in.what, key_event::paste);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.paste().ch), d.paste().len), "abc");
    ASSERT_TRUE(d.next(in, 1200));
    EXPECT_EQ(in.key.ch, 'd');

    feed("\x1b[200~", 2000);
    EXPECT_FALSE(d.next(in, 2000));
    const std::string lots(100, 'x');
    for (int i = 0; i < 5; ++i) {
        feed(lots, 2000);
        EXPECT_FALSE(d.next(in, 2000));
    }
    feed("\x1b[201~", 2000);
    ASSERT_TRUE(d.next(in, 2000));
    EXPECT_EQ(d.paste().len, paste_text::MAX);
    EXPECT_TRUE(d.paste().cut);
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
