// The damaged help-file corpus: a sound help pair (thirty topics, some of them long) for
// each program, damaged by small generators (indexes cut short, random or lying about
// offsets and lengths, texts cut or without form feeds, headers of garbage, compaction
// counts that force a compaction of a damaged pair, stray compaction files), each run
// through dzview and dzedit with F1. No run may crash, hang, leave the terminal raw or ask
// for Enter over and over, and afterwards the pair is either as it was or a valid pair
// holding the same texts (an index rebuilt from the blocks, or a compacted pair).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <filesystem>
#include <optional>

#include "tests/e2e/harness.h"
#include "tests/soak/file_bytes.h"
#include "tests/soak/program_run.h"
#include "tests/soak/soak.h"

namespace dz::soak {

namespace {

namespace fs = std::filesystem;

constexpr int TOPICS = 30;
constexpr size_t HEADER = 40;
// The help text buffer: the 16-bit length field reads unsigned and is cut to this, so a
// text that fills the buffer (a block cut short, a longer block) has no form feed.
constexpr size_t BUFFER = 32768;
const char* const WILD = "\x01(unreadable)";

struct pair {
    std::optional<bytes> hlp, ndx;
};

void put_le(bytes& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n && at + static_cast<size_t>(i) < b.size(); ++i, v >>= 8)
        b[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
}
uint32_t get_le(const bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

bytes random_bytes(std::mt19937& rng, size_t n) {
    bytes b(n, 0);
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
}

std::string topic_text(int n) {
    std::string t;
    const int lines = n == 2 || n == 25 ? 120 : n == 7 ? 600 : 1 + n % 7;
    for (int k = 1; k <= lines; ++k)
        t += "Help topic " + std::to_string(n) + ", line " + std::to_string(k) + " of the soak's help text.\r\n";
    return t + "\f";
}

// Row 3, column 5, 60 wide, 15 high, box style 1, attributes 2 and 3, flag 0, tab 4.
const bytes sound_header = "03053c0f12304" + bytes(27, '0');

pair sound_pair() {
    pair p;
    bytes hlp, ndx(6, '\0');
    for (int n = 1; n <= TOPICS; ++n) {
        const std::string text = topic_text(n);
        bytes entry(6, '\0');
        put_le(entry, 0, static_cast<uint32_t>(hlp.size()), 4);
        put_le(entry, 4, static_cast<uint32_t>(text.size()), 2);
        ndx += entry;
        hlp += sound_header.substr(0, HEADER) + text;
    }
    p.hlp = hlp;
    p.ndx = ndx;
    return p;
}

// Every index entry's offset, or length, set by f(entry number, sound offset, hlp size).
void every_entry(bytes& ndx, const std::function<void(bytes&, size_t at)>& f) {
    for (size_t at = 6; at + 6 <= ndx.size(); at += 6) f(ndx, at);
}

// Every topic header the index points to, changed by f(help text, header offset).
void every_header(pair& p, const std::function<void(bytes&, size_t)>& f) {
    for (size_t at = 6; at + 6 <= p.ndx->size(); at += 6) {
        const size_t off = get_le(*p.ndx, at, 4);
        if (off + HEADER <= p.hlp->size()) f(*p.hlp, off);
    }
}

struct damage {
    const char* name;
    void (*make)(pair& p, std::mt19937& rng);
};

#define PAIR_OF(expr)                \
    [](pair& p, std::mt19937& rng) { \
        (void)rng;                   \
        bytes& h = *p.hlp;           \
        bytes& x = *p.ndx;           \
        (void)h;                     \
        (void)x;                     \
        expr;                        \
    }

// clang-format off
const damage damages[] = {
    {"sound", PAIR_OF((void)0)},
    {"no index", PAIR_OF(p.ndx.reset())},
    {"no help text", PAIR_OF(p.hlp.reset())},
    {"neither file", PAIR_OF(p.hlp.reset(); p.ndx.reset())},
    {"index empty", PAIR_OF(x.clear())},
    {"index of 5 bytes", PAIR_OF(x.resize(5))},
    {"index header only", PAIR_OF(x.resize(6))},
    {"index cut inside an entry", PAIR_OF(x.resize(6 * 10 + 3))},
    {"index of 600 random bytes", PAIR_OF(x = random_bytes(rng, 600))},
    {"index of 64 random bytes", PAIR_OF(x = random_bytes(rng, 64))},
    {"offsets 0xFFFFFFFF", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at, 0xFFFFFFFFU, 4); }))},
    {"offsets 0x80000000", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at, 0x80000000U, 4); }))},
    {"offsets 0x7FFFFFFF", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at, 0x7FFFFFFFU, 4); }))},
    {"offsets at the end of the text", PAIR_OF(const auto n = static_cast<uint32_t>(h.size());
                                               every_entry(x, [n](bytes& b, size_t at) { put_le(b, at, n, 4); }))},
    {"offsets one before the end", PAIR_OF(const auto n = static_cast<uint32_t>(h.size() - 1);
                                           every_entry(x, [n](bytes& b, size_t at) { put_le(b, at, n, 4); }))},
    {"offsets inside the last header", PAIR_OF(const auto n = static_cast<uint32_t>(h.size() - 39);
                                               every_entry(x, [n](bytes& b, size_t at) { put_le(b, at, n, 4); }))},
    {"offsets into the middle of texts", PAIR_OF(every_entry(x, [](bytes& b, size_t at) {
                                             put_le(b, at, get_le(b, at, 4) + 57, 4); }))},
    {"lengths 0", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at + 4, 0, 2); }))},
    {"lengths -1", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at + 4, 0xFFFF, 2); }))},
    {"lengths -32768", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at + 4, 0x8000, 2); }))},
    {"lengths 32767", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at + 4, 0x7FFF, 2); }))},
    {"lengths 1", PAIR_OF(every_entry(x, [](bytes& b, size_t at) { put_le(b, at + 4, 1, 2); }))},
    {"random entries", PAIR_OF(for (size_t at = 6; at < x.size(); ++at) x[at] = static_cast<char>(rng()))},
    {"compaction due", PAIR_OF(put_le(x, 4, 41, 2))},
    {"compaction due, offsets huge", PAIR_OF(put_le(x, 4, 41, 2); every_entry(x, [](bytes& b, size_t at) {
                                         if (at % 12 == 0) put_le(b, at, 0xFFFFFFF0U, 4); }))},
    {"compaction due, lengths -1", PAIR_OF(put_le(x, 4, 41, 2); every_entry(x, [](bytes& b, size_t at) {
                                       put_le(b, at + 4, 0xFFFF, 2); }))},
    {"compaction due, text cut in half", PAIR_OF(put_le(x, 4, 41, 2); h.resize(h.size() / 2))},
    {"compaction due, random index", PAIR_OF(x = random_bytes(rng, 600); put_le(x, 4, 41, 2))},
    {"compaction count -1", PAIR_OF(put_le(x, 4, 0xFFFF, 2))},
    {"compaction count 32767", PAIR_OF(put_le(x, 4, 0x7FFF, 2))},
    {"index header not zero", PAIR_OF(put_le(x, 0, 0xDEADBEEFU, 4))},
    {"help text cut in half", PAIR_OF(h.resize(h.size() / 2))},
    {"help text of 39 bytes", PAIR_OF(h.resize(39))},
    {"help text of 40 bytes", PAIR_OF(h.resize(40))},
    {"help text empty", PAIR_OF(h.clear())},
    {"headers of garbage", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b.replace(off, 13, "ZZZZZZZZZZZZZ"); }))},
    {"headers of 0xFF", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b.replace(off, HEADER, HEADER, '\xff'); }))},
    {"windows off the screen", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b.replace(off, 8, "ffffffff"); }))},
    {"windows of no size", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b.replace(off, 8, "00000000"); }))},
    {"windows past the last row", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b.replace(off, 8, "14475017"); }))},
    {"box style, attributes and tab out of range", PAIR_OF(every_header(p, [](bytes& b, size_t off) {
         b.replace(off + 8, 5, "fffff"); }))},
    {"tab setting 0", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b[off + 12] = '0'; }))},
    {"upper-case hex digits", PAIR_OF(every_header(p, [](bytes& b, size_t off) { b.replace(off, 8, "0A0BFF0F"); }))},
    {"no form feeds, no index", PAIR_OF(p.ndx.reset(); std::replace(h.begin(), h.end(), '\f', 'x'))},
    {"no form feeds", PAIR_OF(std::replace(h.begin(), h.end(), '\f', 'x'))},
    {"random help text, no index", PAIR_OF(p.ndx.reset(); h = random_bytes(rng, 20000))},
    {"random help text", PAIR_OF(h = random_bytes(rng, h.size()))},
    {"100 KB without a form feed, no index", PAIR_OF(p.ndx.reset(); h = bytes(HEADER, '0') + bytes(100000, 'a'))},
    {"a text of 40000 bytes", PAIR_OF(const size_t off = h.size(); h += sound_header.substr(0, HEADER) +
                                      bytes(40000, 'b') + "\f"; put_le(x, 6 * 2, static_cast<uint32_t>(off), 4);
                                      put_le(x, 6 * 2 + 4, 0x7FFF, 2))},
    {"a text of 40000 bytes, no index", PAIR_OF(p.ndx.reset(); h += sound_header.substr(0, HEADER) +
                                                bytes(40000, 'b') + "\f")},
    {"bytes flipped in the help text", PAIR_OF(for (int i = 0; i < 32; ++i) h[rng() % h.size()] ^= static_cast<char>(1 + rng() % 255))},
    {"bytes flipped in the index", PAIR_OF(for (int i = 0; i < 8; ++i) x[rng() % x.size()] ^= static_cast<char>(1 + rng() % 255))},
    {"random tail on the help text", PAIR_OF(h += random_bytes(rng, 1 + rng() % 3000))},
    {"random tail on the index", PAIR_OF(x += random_bytes(rng, 1 + rng() % 100))},
};
// clang-format on

#undef PAIR_OF

// Stray and linked files beside a sound pair: the compaction's scratch files, and names the
// programs create that are symlinks to somewhere else.
struct beside {
    const char* name;
    void (*make)(const std::string& dir, const std::string& base, const pair& sound, std::mt19937& rng);
};

// clang-format off
const beside besides[] = {
    {"a stray .onf of 64 random bytes", [](const std::string& d, const std::string& b, const pair&, std::mt19937& rng) {
         write_bytes(d + "/" + b + ".onf", random_bytes(rng, 64)); }},
    {"a stray .ohf", [](const std::string& d, const std::string& b, const pair&, std::mt19937& rng) {
         write_bytes(d + "/" + b + ".ohf", random_bytes(rng, 500)); }},
    {"a stray .onf and .ohf", [](const std::string& d, const std::string& b, const pair&, std::mt19937& rng) {
         write_bytes(d + "/" + b + ".onf", random_bytes(rng, 60));
         write_bytes(d + "/" + b + ".ohf", random_bytes(rng, 500)); }},
    {"a stale .onf, a copy of the index", [](const std::string& d, const std::string& b, const pair& s, std::mt19937&) {
         bytes x = *s.ndx;
         put_le(x, 6, 7, 4);
         write_bytes(d + "/" + b + ".onf", x); }},
    {"an .onf that is a symlink", [](const std::string& d, const std::string& b, const pair&, std::mt19937&) {
         fs::create_directory(d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere/target", d + "/" + b + ".onf"); }},
    {"an index that is a dangling symlink", [](const std::string& d, const std::string& b, const pair&, std::mt19937&) {
         fs::remove(d + "/" + b + ".NDX");
         fs::create_directory(d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere/target", d + "/" + b + ".NDX"); }},
    {"a help lock file that is a symlink", [](const std::string& d, const std::string& b, const pair&, std::mt19937&) {
         fs::create_directory(d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere/target", d + "/" + b + ".lck"); }},
};
// clang-format on

// The text an index entry at `at` points at, or nothing when it points outside the help
// text or at bytes that are not a whole text.
std::optional<std::string> entry_text(const bytes& h, const bytes& x, size_t at) {
    const uint64_t off = get_le(x, at, 4);
    const size_t len = std::min<size_t>(get_le(x, at + 4, 2), BUFFER);
    if (len < 1 || off + HEADER + len > h.size()) return std::nullopt;
    std::string text = h.substr(off + HEADER, len);
    if (text.back() != '\f' && len < BUFFER) return std::nullopt;
    return text;
}

// The texts of a pair, when it is a valid pair: every entry points at a whole text.
std::optional<std::vector<std::string>> valid_texts(const pair& p, std::string& why) {
    if (!p.hlp || !p.ndx) {
        why = "a file of the pair is missing";
        return std::nullopt;
    }
    if (p.ndx->size() < 6 || p.ndx->size() % 6 != 0) {
        why = "the index is " + std::to_string(p.ndx->size()) + " bytes";
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (size_t at = 6; at < p.ndx->size(); at += 6) {
        auto text = entry_text(*p.hlp, *p.ndx, at);
        if (!text) {
            why = "entry " + std::to_string(at / 6) + " does not point at a text";
            return std::nullopt;
        }
        texts.push_back(*text);
    }
    return texts;
}

// The texts an index rebuilt from the blocks of this help text holds.
std::vector<std::string> block_texts(const bytes& h) {
    std::vector<std::string> texts;
    for (size_t start = HEADER; start <= h.size();) {
        const size_t ff = h.find('\f', start);
        if (ff == std::string::npos) break;
        texts.push_back(h.substr(start, std::min(ff + 1 - start, BUFFER)));
        start = ff + 1 + HEADER;
    }
    return texts;
}

// The texts the entries of this pair point at, WILD for those that cannot be read.
std::vector<std::string> indexed_texts(const pair& p) {
    std::vector<std::string> texts;
    if (!p.hlp || !p.ndx) return texts;
    for (size_t at = 6; at + 6 <= p.ndx->size(); at += 6)
        texts.push_back(entry_text(*p.hlp, *p.ndx, at).value_or(WILD));
    return texts;
}

bool same_texts(const std::vector<std::string>& have, const std::vector<std::string>& want) {
    if (have.size() != want.size()) return false;
    for (size_t i = 0; i < have.size(); ++i)
        if (want[i] != WILD && have[i] != want[i]) return false;
    return true;
}

pair read_pair(const std::string& dir, const std::string& base) {
    return {read_bytes(dir + "/" + base + ".HLP"), read_bytes(dir + "/" + base + ".NDX")};
}

void write_pair(const std::string& dir, const std::string& base, const pair& p) {
    if (p.hlp) write_bytes(dir + "/" + base + ".HLP", *p.hlp);
    if (p.ndx) write_bytes(dir + "/" + base + ".NDX", *p.ndx);
}

// "" when the pair after a run is the pair before it, or a valid pair of the same texts.
std::string judge_pair(const pair& before, const pair& after) {
    if (before.hlp == after.hlp && before.ndx == after.ndx) return "";
    if (!before.hlp && after.hlp) return "a help text file was created without F10";
    std::string why;
    const auto texts = valid_texts(after, why);
    if (!texts) return "the pair was changed and is not valid: " + why;
    if (same_texts(*texts, indexed_texts(before))) return "";
    if (before.hlp && same_texts(*texts, block_texts(*before.hlp))) return "";
    return "the pair was changed and holds other texts (" + std::to_string(texts->size()) + " topics)";
}

struct program {
    const char* name;
    const char* base;  // of its help pair
    std::vector<std::string> keys;
};

const std::vector<program> programs = {
    {"dzview", "dzview", {e2e::keys::f(1), e2e::keys::PGDN, e2e::keys::DOWN, e2e::keys::END, e2e::keys::ESC}},
    {"dzedit", "dzedit", {e2e::keys::f(1), e2e::keys::PGDN, e2e::keys::DOWN, e2e::keys::HOME, e2e::keys::ESC}},
};

}  // namespace

void damaged_help_files(const options& opt, figures& fig) {
    const pair sound = sound_pair();
    struct item {
        const damage* d = nullptr;
        const beside* b = nullptr;
        const program* prog;
        unsigned seed;
        std::vector<std::string> failures;
    };
    std::vector<item> items;
    std::mt19937 seeds(opt.seed ^ 0x68656c70U);
    for (int round = 0; round < opt.corpus_rounds; ++round)
        for (const auto& prog : programs) {
            for (const auto& d : damages)
                if (round == 0 || std::string(d.name) != "sound")
                    items.push_back({&d, nullptr, &prog, static_cast<unsigned>(seeds()), {}});
            for (const auto& b : besides)
                items.push_back({nullptr, &b, &prog, static_cast<unsigned>(seeds()), {}});
        }
    in_parallel(items.size(), CORPUS_THREADS, [&](size_t i) {
        item& it = items[i];
        std::mt19937 rng(it.seed);
        scratch dir(opt, "help");
        pair p = sound;
        if (it.d) it.d->make(p, rng);
        write_pair(dir.path(), it.prog->base, p);
        if (it.b) it.b->make(dir.path(), it.prog->base, sound, rng);
        const pair before = read_pair(dir.path(), it.prog->base);
        const run_result r = run_program(opt, it.prog->name, dir.path(), it.prog->keys);
        const std::string what = std::string(it.prog->name) + " on '" + (it.d ? it.d->name : it.b->name) + "'";
        for (const auto& problem : r.problems) it.failures.push_back(what + ": " + problem);
        const std::string verdict = judge_pair(before, read_pair(dir.path(), it.prog->base));
        if (!verdict.empty()) it.failures.push_back(what + ": " + verdict);
        if (fs::exists(dir.file("elsewhere/target"))) it.failures.push_back(what + ": a symlink was followed");
        if (!it.failures.empty()) dir.keep();
    });
    for (const auto& it : items) {
        ++fig.files_tried;
        ++fig.program_runs;
        for (const auto& f : it.failures) fig.fail("damaged help", f);
    }
    std::printf("damaged help files: %zu kinds x %d rounds through %zu programs, %zu program runs\n",
                std::size(damages) + std::size(besides), opt.corpus_rounds, programs.size(), items.size());
}

}  // namespace dz::soak
