#include "runtime/platform/key_decoder.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/cp437.h"

namespace dz::platform {
namespace {

constexpr uint8_t ESC = 0x1B;
constexpr size_t LONGEST = 64;  // a longer sequence is not a key: dropped

// US keyboard scan codes of the printable characters and the control codes.
constexpr std::array<uint8_t, 128> make_scan_table() {
    std::array<uint8_t, 128> t{};
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const uint8_t first[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i) {
            auto s = static_cast<uint8_t>(first[r] + i);
            t[static_cast<size_t>(rows[r][i])] = s;
            t[static_cast<size_t>(rows[r][i] - 32)] = s;  // capital
            t[static_cast<size_t>(rows[r][i] - 96)] = s;  // Ctrl-letter
        }
    const char* digits = "1234567890";
    const char* shifted = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) {
        t[static_cast<size_t>(digits[i])] = static_cast<uint8_t>(2 + i);
        t[static_cast<size_t>(shifted[i])] = static_cast<uint8_t>(2 + i);
    }
    // clang-format off
    const char* pairs[][2] = {{"-_", "\x0c"}, {"=+", "\x0d"}, {"[{", "\x1a"}, {"]}", "\x1b"},
                              {";:", "\x27"}, {"'\"", "\x28"}, {"`~", "\x29"}, {"\\|", "\x2b"},
                              {",<", "\x33"}, {".>", "\x34"}, {"/?", "\x35"}};
    // clang-format on
    for (auto& p : pairs) {
        t[static_cast<size_t>(p[0][0])] = static_cast<uint8_t>(p[1][0]);
        t[static_cast<size_t>(p[0][1])] = static_cast<uint8_t>(p[1][0]);
    }
    t[' '] = 57;
    t[0] = 3;     // Ctrl-@
    t[8] = 14;    // Backspace
    t[9] = 15;    // Tab
    t[10] = 36;   // Ctrl-J
    t[13] = 28;   // Enter
    t[27] = 1;    // Esc
    t[28] = 43;   // Ctrl-backslash
    t[29] = 27;   // Ctrl-]
    t[30] = 7;    // Ctrl-^
    t[31] = 12;   // Ctrl-_
    t[127] = 14;  // Ctrl-Backspace
    return t;
}
constexpr auto scan_of = make_scan_table();

// Function and cursor keys: scan codes plain, with Ctrl, with Alt.
// clang-format off
enum key_id : uint8_t { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, UP, DOWN, LEFT, RIGHT,
                        HOME, END, INS, DEL, PGUP, PGDN, CENTRE, NONE };
// clang-format on
struct key_scans {
    uint8_t plain, ctrl, alt;
};
// clang-format off
constexpr key_scans scans[] = {
    {scan::F1, 94, 104},   {scan::F2, 95, 105},   {scan::F3, 96, 106},   {scan::F4, 97, 107},
    {scan::F5, 98, 108},   {scan::F6, 99, 109},   {scan::F7, 100, 110},  {scan::F8, 101, 111},
    {scan::F9, 102, 112},  {scan::F10, 103, 113}, {scan::F11, 137, 139}, {scan::F12, 138, 140},
    {scan::UP, 141, 152},  {scan::DOWN, 145, 160}, {scan::LEFT, 115, 155}, {scan::RIGHT, 116, 157},
    {scan::HOME, 119, 151}, {scan::END, 117, 159}, {scan::INS, 146, 162}, {scan::DEL, 147, 163},
    {scan::PGUP, 132, 153}, {scan::PGDN, 118, 161},
    {scan::CENTRE, 143, 143},
};
// clang-format on

// Modifier parameter of xterm forms: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
bios_key special(key_id k, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    const key_scans& s = scans[k];
    if (bits & 4) return {0, s.ctrl};
    if (bits & (2 | 8)) return {0, s.alt};
    return {0, s.plain};  // Shift gives the plain key
}

// "CSI n ~" numbers; rxvt's shifted F3..F10 come as 25..34, the Linux console's shifted
// F1..F8 as the same numbers.
key_id tilde_key(int n, bool console) {
    if (console) {
        switch (n) {
            case 25: return F1;
            case 26: return F2;
            case 28: return F3;
            case 29: return F4;
            case 31: return F5;
            case 32: return F6;
            case 33: return F7;
            case 34: return F8;
            default: break;
        }
    }
    switch (n) {
        case 1:
        case 7: return HOME;
        case 2: return INS;
        case 3: return DEL;
        case 4:
        case 8: return END;
        case 5: return PGUP;
        case 6: return PGDN;
        case 11: return F1;
        case 12: return F2;
        case 13: return F3;
        case 14: return F4;
        case 15: return F5;
        case 17: return F6;
        case 18: return F7;
        case 19: return F8;
        case 20: return F9;
        case 21: return F10;
        case 23: return F11;
        case 24: return F12;
        case 25: return F3;
        case 26: return F4;
        case 28: return F5;
        case 29: return F6;
        case 31: return F7;
        case 32: return F8;
        case 33: return F9;
        case 34: return F10;
        default: return NONE;
    }
}

// Final letters shared by CSI and SS3 forms.
key_id letter_key(uint8_t f) {
    switch (f) {
        case 'A': return UP;
        case 'B': return DOWN;
        case 'C': return RIGHT;
        case 'D': return LEFT;
        case 'H': return HOME;
        case 'F': return END;
        case 'E':
        case 'G': return CENTRE;
        case 'P': return F1;
        case 'Q': return F2;
        case 'R': return F3;
        case 'S': return F4;
        default: return NONE;
    }
}

enum class outcome { more, key, drop, mouse, paste_start };
struct parsed {
    outcome what;
    size_t used;
    bios_key key{0, 0};
    mouse_report mouse{};
};
parsed more() { return {outcome::more, 0}; }
parsed key(size_t used, uint8_t ch, uint8_t scan) { return {outcome::key, used, {ch, scan}}; }
parsed key(size_t used, bios_key k) { return {outcome::key, used, k}; }
parsed drop(size_t used) { return {outcome::drop, used}; }

// Bracketed paste (mode 2004): the terminal sends the pasted text between these.
constexpr uint8_t PASTE_START_NUMBER[] = "200";
constexpr char PASTE_END[] = "\x1b[201~";
constexpr size_t PASTE_END_LEN = sizeof PASTE_END - 1;

// Coordinates beyond any screen are not a report of ours.
constexpr int MOUSE_MAX = 9999;

// Button byte of both forms: low two bits the button (3: X10's release), 32 motion,
// 64 the wheel, 128 the extra buttons; the modifier bits (4, 8, 16) are not kept.
parsed mouse_at(size_t used, int cb, bool press, int x, int y) {
    parsed p{outcome::mouse, used};
    p.mouse.button = static_cast<uint8_t>((cb & 3) | (cb & 0xC0));
    p.mouse.press = press;
    p.mouse.motion = (cb & 32) != 0;
    p.mouse.row = static_cast<int16_t>(y - 1);
    p.mouse.col = static_cast<int16_t>(x - 1);
    return p;
}

// SGR form (mode 1006): CSI < button ; column ; row, M pressed, m released. Anything but
// exactly three numbers is not a report.
parsed decode_sgr_mouse(const uint8_t* p, size_t n, bool press, size_t used) {
    int v[3] = {0, 0, 0};
    int count = 0;
    bool digits = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            if (count >= 3) return drop(used);
            if (v[count] <= MOUSE_MAX) v[count] = v[count] * 10 + (p[i] - '0');
            digits = true;
        } else if (p[i] == ';' && digits && count < 2) {
            ++count;
            digits = false;
        } else {
            return drop(used);
        }
    }
    if (!digits || count != 2) return drop(used);
    if (v[1] < 1 || v[2] < 1 || v[1] > MOUSE_MAX || v[2] > MOUSE_MAX || v[0] > 255) return drop(used);
    return mouse_at(used, v[0], press, v[1], v[2]);
}

// X10 form (mode 1000 alone): CSI M and three bytes, each its value + 32. A control byte
// among them means the report was cut: what came is swallowed, the control byte stays.
// A coordinate beyond 223 is sent as 0 (xterm's past-the-end mark): the report is whole.
parsed decode_x10_mouse(const uint8_t* b, size_t n) {
    for (size_t k = 3; k < 6; ++k) {
        if (k >= n) return more();
        if (b[k] < 32 && !(k > 3 && b[k] == 0)) return drop(k);
    }
    const int cb = b[3] - 32, x = b[4] - 32, y = b[5] - 32;
    if (x < 1 || y < 1) return drop(6);  // beyond what the form can say
    const bool press = (cb & 3) != 3 || (cb & 0xC0) != 0;
    return mouse_at(6, cb, press, x, y);
}

// The scan code Alt gives a character: digits and - = have their own, others their key's.
uint8_t alt_scan(uint8_t c) {
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
    if (c == '0') return 129;
    if (c == '-') return 130;
    if (c == '=') return 131;
    return c < 128 ? scan_of[c] : 0;
}

struct numbers {
    int value[8]{};
    int count = 0;
    int get(int i, int fallback) const { return i < count && value[i] > 0 ? value[i] : fallback; }
};

// Parameters "n;m" (sub-parameters after ':' ignored).
numbers read_numbers(const uint8_t* p, size_t n) {
    numbers r;
    bool sub = false;
    r.count = n ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == ';') {
            if (r.count < 8) ++r.count;
            sub = false;
        } else if (p[i] == ':') {
            sub = true;
        } else if (p[i] >= '0' && p[i] <= '9' && !sub && r.count <= 8) {
            int& v = r.value[r.count - 1];
            if (v < 10000) v = v * 10 + (p[i] - '0');
        }
    }
    return r;
}

parsed decode_csi(const uint8_t* b, size_t n, bool console) {
    // Linux console F1-F5: ESC [ [ A..E
    if (n >= 3 && b[2] == '[') {
        if (n < 4) return more();
        if (b[3] >= 'A' && b[3] <= 'E') return key(4, special(static_cast<key_id>(F1 + (b[3] - 'A')), 1));
        return drop(4);
    }
    if (n >= 3 && b[2] == 'M') return decode_x10_mouse(b, n);
    size_t i = 2;
    while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
    size_t params_end = i;
    // rxvt ends shifted keys with '$'; nothing else sends an intermediate here.
    bool rxvt_shift = i < n && b[i] == '$' && (params_end == 2 || b[2] < '<');
    if (!rxvt_shift)
        while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    if (i >= n) return n > LONGEST ? drop(n) : more();
    uint8_t f = b[i];
    size_t used = i + 1;
    if (!rxvt_shift && (f < 0x40 || f > 0x7E)) return drop(i);  // broken off by another byte
    bool private_marker = params_end > 2 && b[2] >= '<';
    bool intermediates = i > params_end && !rxvt_shift;
    if (private_marker && !intermediates && b[2] == '<' && (f == 'M' || f == 'm'))
        return decode_sgr_mouse(b + 3, params_end - 3, f == 'M', used);
    if (private_marker || intermediates) return drop(used);
    if (f == '~' && params_end - 2 == 3 && std::memcmp(b + 2, PASTE_START_NUMBER, 3) == 0)
        return {outcome::paste_start, used};
    numbers num = read_numbers(b + 2, params_end - 2);
    int modifier = num.get(1, 1);

    if (f == '~' || f == '$' || f == '^' || f == '@') {
        key_id k = tilde_key(num.get(0, 0), console);
        if (k == NONE) return drop(used);
        if (f == '$') return key(used, special(k, 1));              // rxvt Shift
        if (f == '^' || f == '@') return key(used, special(k, 5));  // rxvt Ctrl
        return key(used, special(k, modifier));
    }
    if (f == 'Z') return key(used, 0, 15);  // Shift-Tab
    if (f >= 'a' && f <= 'd')
        return key(used, special(letter_key(static_cast<uint8_t>(f - 32)), 1));  // rxvt Shift
    key_id k = letter_key(f);
    if (k == NONE) return drop(used);
    return key(used, special(k, modifier));
}

parsed decode_ss3(const uint8_t* b, size_t n) {
    size_t i = 2;
    while (i < n && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
    if (i >= n) return more();
    uint8_t f = b[i];
    size_t used = i + 1;
    if (f < 0x40 || f > 0x7E) return drop(i);  // broken off by another byte
    numbers num = read_numbers(b + 2, i - 2);
    int modifier = num.count ? num.value[num.count - 1] : 1;
    if (f == 'M') return key(used, 13, 28);  // keypad Enter
    if (f >= 'a' && f <= 'd') return key(used, special(letter_key(static_cast<uint8_t>(f - 32)), 5));  // rxvt Ctrl
    // The application keypad: ESC O p..y are 0..9, j..o and X the operators.
    static constexpr char keypad[] = "*+,-./0123456789";
    if (f >= 'j' && f <= 'y') {
        auto c = static_cast<uint8_t>(keypad[f - 'j']);
        return key(used, c, scan_of[c]);
    }
    if (f == 'X') return key(used, '=', scan_of['=']);
    key_id k = letter_key(f);
    if (k == NONE) return drop(used);
    return key(used, special(k, modifier));
}

// One character of UTF-8 (or Latin-1) as its CP437 code, 0 when CP437 has none.
parsed decode_text(const uint8_t* b, size_t n, size_t at, bool utf8) {
    uint8_t c = b[at];
    if (!utf8) return key(at + 1, unicode_to_cp437_high(c), 0);
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (len == 0 || c > 0xF4) return key(at + 1, 0, 0);
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        if (at + k >= n) return more();
        uint8_t cont = b[at + k];
        if ((cont & 0xC0) != 0x80) return key(at + k, 0, 0);
        cp = (cp << 6) | (cont & 0x3F);
    }
    return key(at + len, unicode_to_cp437_high(cp), 0);
}

parsed decode(const uint8_t* b, size_t n, uint8_t erase, uint8_t backspace, bool utf8, bool console) {
    uint8_t c = b[0];
    if (c == ESC) {
        if (n < 2) return more();
        uint8_t d = b[1];
        if (d == '[') return decode_csi(b, n, console);
        if (d == 'O') return decode_ss3(b, n);
        if (d == ESC) return key(1, 27, 1);  // Esc, and the next one starts over
        if (d >= 0x80) {
            parsed p = decode_text(b, n, 1, utf8);
            if (p.what == outcome::key) p.key = {0, 0};  // Alt with a non-ASCII key
            return p;
        }
        return key(2, 0, alt_scan(d));  // Alt+key
    }
    if (c >= 0x80) return decode_text(b, n, 0, utf8);
    // vt100 and its kin send ^H for Backspace (terminfo kbs) whatever stty's erase says.
    if (c == erase || (backspace != 0 && c == backspace)) return key(1, 8, 14);  // 0: kbs unknown
    if (c == 8 || c == 127) return key(1, 127, 14);  // the other of the two: Ctrl-Backspace
    return key(1, c, scan_of[c]);
}

}  // namespace

key_decoder::key_decoder(uint8_t erase, bool utf8, long esc_delay_ms, bool linux_console, uint8_t backspace_key)
    : erase_(erase), utf8_(utf8), delay_(esc_delay_ms), console_(linux_console), backspace_(backspace_key) {}

void key_decoder::feed(const uint8_t* data, size_t len, long now_ms) {
    if (len > room()) len = room();
    if (len == 0) return;
    std::memcpy(buf_ + len_, data, len);
    len_ += len;
    last_ms_ = now_ms;
}

void key_decoder::consume(size_t n) {
    if (n > len_) n = len_;
    std::memmove(buf_, buf_ + n, len_ - n);
    len_ -= n;
}

// Inside a paste: its characters up to the closing bracket go into paste_. True when the
// paste is complete: the bracket came, or the terminal has sent nothing for a long while
// (a bracket lost on the way must not swallow every later key).
bool key_decoder::take_paste(long now_ms) {
    size_t i = 0;
    bool closed = false;
    auto add = [this](uint8_t c) {
        if (paste_.len < paste_text::MAX)
            paste_.ch[paste_.len++] = c;
        else
            paste_.cut = true;
    };
    while (i < len_) {
        const uint8_t c = buf_[i];
        if (c == ESC) {
            const size_t have = len_ - i < PASTE_END_LEN ? len_ - i : PASTE_END_LEN;
            if (std::memcmp(buf_ + i, PASTE_END, have) == 0) {
                if (have < PASTE_END_LEN) break;  // perhaps the bracket: wait for the rest
                i += PASTE_END_LEN;
                closed = true;
                break;
            }
            add(c);
            ++i;
        } else if (c >= 0x80) {
            parsed p = decode_text(buf_, len_, i, utf8_);
            if (p.what == outcome::more) break;
            add(p.key.ch);
            i = p.used;
        } else {
            add(c);
            ++i;
        }
    }
    consume(i);
    if (!closed && now_ms - last_ms_ >= PASTE_IDLE_MS) {
        len_ = 0;  // a bracket's start or a character's first bytes that never went on
        closed = true;
    }
    if (closed) in_paste_ = false;
    return closed;
}

bool key_decoder::next(bios_key& out, long now_ms) {
    input in{};
    while (next(in, now_ms))
        if (in.what == key_event::key) {
            out = in.key;
            return true;
        }
    return false;
}

bool key_decoder::next(input& out, long now_ms) {
    for (;;) {
        if (in_paste_) {
            if (!take_paste(now_ms)) return false;
            out.what = key_event::paste;
            return true;
        }
        if (len_ == 0) return false;
        parsed p = decode(buf_, len_, erase_, backspace_, utf8_, console_);
        if (p.what == outcome::more) {
            if (now_ms - last_ms_ < delay_) return false;
            // Timed out: a lone Esc is the Esc key; ESC [ and ESC O alone are Alt keys;
            // anything longer is a broken sequence and is dropped.
            if (len_ == 1 && buf_[0] == ESC)
                p = key(1, 27, 1);
            else if (len_ == 2 && buf_[0] == ESC && (buf_[1] == '[' || buf_[1] == 'O'))
                p = key(2, 0, alt_scan(buf_[1]));
            else
                p = drop(len_);
        }
        if (p.used == 0 || p.used > len_) p.used = len_;  // always make progress
        consume(p.used);
        switch (p.what) {
            case outcome::key:
                out.what = key_event::key;
                out.key = p.key;
                return true;
            case outcome::mouse:
                out.what = key_event::mouse;
                out.mouse = p.mouse;
                return true;
            case outcome::paste_start:
                in_paste_ = true;
                paste_.len = 0;
                paste_.cut = false;
                break;
            default: break;
        }
    }
}

long key_decoder::wait_ms(long now_ms) const {
    if (!in_paste_ && len_ == 0) return -1;
    long left = (in_paste_ ? PASTE_IDLE_MS : delay_) - (now_ms - last_ms_);
    return left > 0 ? left : 0;
}

long esc_delay_from_environment() {
    const char* a = std::getenv("SSH_CONNECTION");
    const char* b = std::getenv("SSH_TTY");
    return (a && *a) || (b && *b) ? 100 : 25;
}

}  // namespace dz::platform
