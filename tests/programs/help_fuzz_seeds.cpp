// Writes the help fuzzer's seed corpus into the directory given: help pairs as the system
// makes them (topic blocks with their 40-byte headers, 6-byte index records), large and
// small, with long texts, many topics, an index to rebuild, a pair due for compaction, and
// key scripts that scroll, resize, move, edit and set up the window. Deterministic, so the
// corpus is the same on every machine; kept as this generator, not as binary files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/help/view/help_fuzz_input.h"

namespace {

using namespace dz::help_fuzz;

struct words {
    uint32_t seed;
    uint32_t next() { return seed = seed * 1103515245u + 12345u; }
    // Help-like text: lines of words ended by carriage return and line feed, tabs now and
    // then, about `bytes` long.
    std::string text(size_t bytes) {
        // clang-format off
        static constexpr const char* vocabulary[] = {
            "area",   "code",  "state", "city", "press", "Enter", "to",  "search", "the",
            "record", "file",  "F1",    "help", "Esc",   "leaves", "a",  "key",    "value",
            "partial", "match", "list", "page", "down",  "up",    "of",  "DZFILE", "exact"};
        // clang-format on
        std::string out;
        size_t line = 0;
        while (out.size() < bytes) {
            if (next() % 11 == 0) out += '\t';
            std::string w = vocabulary[next() % std::size(vocabulary)];
            out += w;
            line += w.size() + 1;
            if (line > 40 + next() % 30) {
                out += "\r\n";
                line = 0;
            } else {
                out += ' ';
            }
        }
        out.resize(bytes);
        return out;
    }
};

struct pair_builder {
    std::string text, index;
    int16_t compact_count = 0;

    static void put_le(std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    // One block: header digits (row, column, width, height in two hex digits, then box style,
    // box attribute, text attribute, flag and tab in one), zero-filled to 40, text, form feed.
    uint32_t block(const std::string& body, const char* digits = "0c01500c01104") {
        uint32_t offset = static_cast<uint32_t>(text.size());
        std::string header = digits;
        header.resize(40, '0');
        text += header + body + '\f';
        return offset;
    }
    void topic(const std::string& body, const char* digits = "0c01500c01104") {
        uint32_t offset = block(body, digits);
        put_le(index, offset, 4);
        put_le(index, static_cast<uint32_t>(body.size() + 1), 2);
    }
    std::string index_file() const {
        std::string out(4, '\0');
        put_le(out, static_cast<uint16_t>(compact_count), 2);
        return out + index;
    }
};

void write_seed(const std::filesystem::path& dir, const char* name, const input& in) {
    std::string bytes = in.encode();
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::printf("%-22s %7zu bytes\n", name, bytes.size());
}

input from(const pair_builder& p, uint8_t topic, std::vector<key_name> keys, bool with_index = true) {
    input in;
    in.with_index = with_index;
    in.topic = topic;
    in.keys = std::move(keys);
    in.index = p.index_file();
    in.text = p.text;
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    words w{2026};

    {  // 300 topics of ordinary help texts, scrolled through
        pair_builder p;
        for (int n = 1; n <= 300; ++n) p.topic(w.text(60 + w.next() % 340));
        write_seed(dir, "many-topics", from(p, 7, {PGDN, PGDN, DOWN, DOWN, END, UP, PGUP, HOME, ESC}));
    }
    {  // a text of the greatest length (32767 bytes) beside short ones
        pair_builder p;
        p.topic(w.text(32767));
        p.topic(w.text(200));
        write_seed(dir, "longest-text",
                   from(p, 1, {PGDN, PGDN, PGDN, PGDN, PGDN, PGDN, PGDN, PGDN, END, RIGHT, RIGHT, HOME, ESC}));
    }
    {  // 2000 topics: an index of 12 006 bytes
        pair_builder p;
        for (int n = 1; n <= 2000; ++n) p.topic(n % 97 == 0 ? w.text(120) : "\r\n");
        write_seed(dir, "large-index", from(p, 64, {DOWN, ESC}));
    }
    {  // edited topics behind dead blocks, the index asking for compaction on close
        pair_builder p;
        for (int n = 1; n <= 40; ++n) {
            if (n % 3 == 0) p.block(w.text(150));  // the text an edit replaced
            p.topic(w.text(80 + w.next() % 200));
        }
        p.compact_count = 77;
        write_seed(dir, "due-for-compaction", from(p, 12, {DOWN, ESC}));
    }
    {  // no index: rebuilt from 200 blocks, a tail after the last form feed
        pair_builder p;
        for (int n = 1; n <= 200; ++n) p.topic(w.text(30 + w.next() % 150));
        p.text += "tail without a form feed";
        write_seed(dir, "index-to-rebuild", from(p, 33, {PGDN, ESC}, false));
    }
    {  // windows of every box style and size, tabs of every width
        pair_builder p;
        const char* setups[] = {"0201300501204", "0101501000118", "05050a0422261", "01015017f6f05",
                                "0a1e28083a3c3", "14014604057f7", "0c01500c01104"};
        for (int n = 0; n < 30; ++n) p.topic(w.text(100 + w.next() % 600), setups[n % std::size(setups)]);
        write_seed(dir, "window-setups", from(p, 5, {RIGHT, DOWN, PGDN, END, ESC}));
    }
    {  // the options menu: resize, move, change and save the setup, edit the text
        pair_builder p;
        for (int n = 1; n <= 20; ++n) p.topic(w.text(150 + w.next() % 300));
        write_seed(dir, "resize-and-move",
                   from(p, 3, {F2, ENTER, UP, UP, LEFT, LEFT, ENTER, F2, DOWN, ENTER, DOWN, RIGHT, ENTER, ESC}));
        write_seed(dir, "change-and-save-setup",
                   from(p, 4, {F2,   DOWN,  DOWN, DOWN, ENTER, SPACE, DOWN, SPACE, DOWN,  SPACE,
                               DOWN, SPACE, ESC,  F2,   DOWN,  DOWN,  DOWN, DOWN,  ENTER, ESC}));
        write_seed(dir, "edit-text", from(p, 9, {F2, DOWN, DOWN, ENTER, ESC}));
    }
    {  // topic 40 of 5: the prompt, F10 appends the missing topics
        pair_builder p;
        for (int n = 1; n <= 5; ++n) p.topic(w.text(120));
        write_seed(dir, "missing-topic-f10", from(p, 40, {F10, ESC}));
    }
    {  // a short pair repeated 128 times: texts past the 32768-byte buffer
        pair_builder p;
        p.topic(w.text(400));
        input in = from(p, 1, {PGDN, PGDN, END, ESC});
        in.repeat_log2 = 7;
        write_seed(dir, "repeated-pair", in);
    }
    return 0;
}
