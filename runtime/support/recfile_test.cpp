#include "runtime/support/recfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"
#include "tests/toolkit/temp_dir.h"

namespace dz {
namespace {

using testing::ExitedWithCode;

struct Recfile : testing::Test {
    test::temp_dir scratch{"dz_recfile"};
    const std::string& dir = scratch.path();
    std::string at(const std::string& name) const { return scratch / name; }

    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int16_t open(const std::string& name, int16_t mode, int16_t length) {
        int16_t out = -2;
        int16_t h = recfile_open(at(name).c_str(), mode, length, &out);
        EXPECT_EQ(h, out);
        return h;
    }
};

bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST_F(Recfile, SixteenOpenFilesThenTheSeventeenthStops) {
    int16_t handles[RECFILE_SLOTS];
    for (int i = 0; i < RECFILE_SLOTS; ++i) {
        handles[i] = open("f" + std::to_string(i), 2, 6);
        ASSERT_GE(handles[i], 0);
    }
    // The freed slot is taken again.
    recfile_close(handles[4]);
    EXPECT_FALSE(fd_open(handles[4]));
    int16_t again = open("again", 2, 6);
    ASSERT_GE(again, 0);
    char rec[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(recfile_write(again, 1, rec), 6);
    // The limit comes before the open: a file that could not be opened stops all the same.
    EXPECT_EXIT(open("missing", 1, 6), ExitedWithCode(1), "^ABORT \\(1\\): Tried to Open Too Many files\\.$");
    EXPECT_EXIT(open("f0", 2, 6), ExitedWithCode(1), "ABORT \\(1\\)");
}

TEST_F(Recfile, FailedOpensTakeNoSlotAndReportNothing) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(open("missing", 1, 6), -1);
        EXPECT_EQ(open("missing", 3, 6), -1);
    }
    EXPECT_EQ(recfile_open(nullptr, 2, 6, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(at("missing")));
    for (int i = 0; i < RECFILE_SLOTS; ++i) EXPECT_GE(open("f" + std::to_string(i), 2, 6), 0);
}

TEST_F(Recfile, RecordsAtRecordNumberTimesLength) {
    put("data", "000000111111222222345678999999");
    int16_t h = open("data", 1, 6);
    ASSERT_GE(h, 0);
    char rec[7] = {};
    EXPECT_EQ(recfile_read(h, 3, rec), 6);
    EXPECT_STREQ(rec, "345678");  // bytes 18 to 23
    EXPECT_EQ(recfile_read(h, 0, rec), 6);
    EXPECT_STREQ(rec, "000000");

    // Writing beyond the end extends the file; the gap is zero bytes on Linux.
    EXPECT_EQ(recfile_write(h, 6, "ABCDEF"), 6);
    EXPECT_EQ(recfile_write(h, 1, "\r\n\x1a\0xy"), 6);
    std::string bytes = get("data");
    EXPECT_EQ(bytes.size(), 42u);
    EXPECT_EQ(bytes.substr(6, 6), std::string("\r\n\x1a\0xy", 6));  // untranslated
    EXPECT_EQ(bytes.substr(30, 6), std::string(6, '\0'));
    EXPECT_EQ(bytes.substr(36), "ABCDEF");
    EXPECT_EQ(recfile_read(h, 6, rec), 6);
    EXPECT_STREQ(rec, "ABCDEF");
}

// Offsets beyond 16 bits: record 10 000 of 6-byte records starts at byte 60 000.
TEST_F(Recfile, RecordsPastByte32767) {
    int16_t h = open("big", 2, 6);
    ASSERT_GE(h, 0);
    EXPECT_EQ(recfile_write(h, 10000, "far..."), 6);
    EXPECT_EQ(recfile_write(h, 5462, "mid..."), 6);  // byte 32 772, just past 32 767
    std::string bytes = get("big");
    ASSERT_EQ(bytes.size(), 60006u);
    EXPECT_EQ(bytes.substr(60000), "far...");
    EXPECT_EQ(bytes.substr(32772, 6), "mid...");
    char rec[7] = {};
    EXPECT_EQ(recfile_read(h, 10000, rec), 6);
    EXPECT_STREQ(rec, "far...");
    EXPECT_EQ(recfile_read(h, 5462, rec), 6);
    EXPECT_STREQ(rec, "mid...");
    recfile_close(h);
}

TEST_F(Recfile, ModeTwoKeepsContentsAndModeOneNeedsTheFile) {
    put("keep", "old contents!");
    int16_t h = open("keep", 2, 3);
    ASSERT_GE(h, 0);
    EXPECT_EQ(recfile_write(h, 0, "NEW"), 3);
    recfile_close(h);
    EXPECT_EQ(get("keep"), "NEW contents!");

    int16_t created = open("fresh", 2, 4);
    ASSERT_GE(created, 0);
    EXPECT_TRUE(std::filesystem::exists(at("fresh")));
    EXPECT_EQ(std::filesystem::file_size(at("fresh")), 0u);
}

TEST_F(Recfile, NamesMatchWithoutRegardToCase) {
    put("dzview.hlp", "abcdef");
    int16_t h = open("dzview.HLP", 1, 3);
    ASSERT_GE(h, 0);
    char rec[4] = {};
    recfile_read(h, 1, rec);
    EXPECT_STREQ(rec, "def");
    EXPECT_GE(open("DZVIEW.hlp", 2, 3), 0);
    EXPECT_FALSE(std::filesystem::exists(at("DZVIEW.hlp")));  // no second file
}

TEST_F(Recfile, BadModeIsReportedWaitsForAKeyAndCreates) {
    platform::use_memory_display();
    auto& keys = platform::use_scripted_keys();
    keys.push_text("x");
    testing::internal::CaptureStderr();
    int16_t h = open("odd", 7, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nBad open mode specified (file " + at("odd") + ") \n");
    EXPECT_TRUE(keys.queue.empty());
    ASSERT_GE(h, 0);
    EXPECT_EQ(recfile_write(h, 0, "ok"), 2);
    EXPECT_EQ(get("odd"), "ok");
}

// Every misuse of a record operation, each in a process of its own.
TEST_F(Recfile, MisuseStopsWithItsNumberedAbort) {
    put("short", "12345678");
    struct row {
        const char* what;
        std::function<void(Recfile&)> run;
        const char* message;
    };
    char buf[8];
    // clang-format off
    const row rows[] = {
        {"read before any open",
         [&](Recfile& t) { recfile_read(static_cast<int16_t>(::open(t.at("short").c_str(), O_RDWR)), 0, buf); },
         "^ABORT \\(2\\): Attempted to Read from a file before it was Opened\\.$"},
        {"write before any open",
         [&](Recfile& t) { recfile_write(static_cast<int16_t>(::open(t.at("short").c_str(), O_RDWR)), 0, buf); },
         "^ABORT \\(7\\): Attempt to Write to a file before it was Opened\\.$"},
        {"read with a failed open's handle",
         [&](Recfile& t) { recfile_read(t.open("nothing", 1, 4), 0, buf); },
         "^ABORT \\(3\\): Attempted to Read from a file before it was Opened\\.$"},
        {"write with a failed open's handle",
         [&](Recfile& t) { recfile_write(t.open("nothing", 1, 4), 0, buf); },
         "^ABORT \\(8\\): Attempt to Write to a file before it was Opened\\.$"},
        {"read an unknown handle",
         [&](Recfile& t) { t.open("short", 1, 4); recfile_read(static_cast<int16_t>(::open(t.at("short").c_str(), O_RDWR)), 0, buf); },
         "^ABORT \\(4\\): Attempted to Read from a file before it was Opened\\.$"},
        {"write an unknown handle",
         [&](Recfile& t) { t.open("short", 1, 4); recfile_write(static_cast<int16_t>(::open(t.at("short").c_str(), O_RDWR)), 0, buf); },
         "^ABORT \\(9\\): Attempt to Write to a file before it was Opened\\.$"},
        {"read a negative position",
         [&](Recfile& t) { recfile_read(t.open("short", 1, 4), -1, buf); },
         "^ABORT \\(5\\): Attempted to Access Non-Existant Data Record\\.$"},
        {"write a negative position",
         [&](Recfile& t) { recfile_write(t.open("short", 1, 4), -1, buf); },
         "^ABORT \\(10\\): Attempted to Access Non-Existant Data Record\\.$"},
        {"read wholly past the end",
         [&](Recfile& t) { recfile_read(t.open("short", 1, 4), 5, buf); },
         "^ABORT \\(6\\): Attempt to Read Data Record Failed\\.$"},
        {"read partly past the end",
         [&](Recfile& t) { recfile_read(t.open("short", 1, 3), 2, buf); },
         "^ABORT \\(6\\): Attempt to Read Data Record Failed\\.$"},
        {"write to a full device",
         [&](Recfile&) {
             int16_t h = recfile_open("/dev/full", 1, 4, nullptr);
             if (h >= 0) recfile_write(h, 0, "abcd");
         },
         "^ABORT \\(11\\): Attempt to Write Data Record failed\\.$"},
    };
    // clang-format on
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EXIT(r.run(*this), ExitedWithCode(1), r.message);
    }
}

TEST_F(Recfile, CloseLeavesUnknownHandlesAlone) {
    recfile_close_all();  // never opened: nothing happens
    int raw = ::open(at("").c_str(), O_RDONLY);
    ASSERT_GE(raw, 0);
    recfile_close(static_cast<int16_t>(raw));  // before the table exists
    EXPECT_TRUE(fd_open(raw));

    int16_t a = open("a", 2, 1), b = open("b", 2, 1);
    recfile_close(static_cast<int16_t>(raw));  // not in the table
    recfile_close(-1);
    EXPECT_TRUE(fd_open(raw));
    EXPECT_TRUE(fd_open(a));
    recfile_close_all();
    EXPECT_FALSE(fd_open(a));
    EXPECT_FALSE(fd_open(b));
    EXPECT_TRUE(fd_open(raw));
    recfile_close_all();  // twice is harmless
    ::close(raw);
}

struct Dialog : Recfile {
    platform::memory_display& d = platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();

    std::string text(int row, int col, int n) { return std::string(d.row_text(row - 1)).substr(col - 1, n); }
    uint8_t attr(int row, int col) { return d.cells[row - 1][col - 1].attr; }
    uint8_t ch(int row, int col) { return d.cells[row - 1][col - 1].ch; }
};

TEST_F(Dialog, InUseShowsUpperCasedNameUntilEnter) {
    win_open(1, 1, 24, 80);
    keys.push_text("a");
    keys.push(0, 59);  // F1 is ignored too
    keys.push_text("\r");
    recfile_in_use_dialog("/srv/data/dzview.hlp");
    EXPECT_TRUE(keys.queue.empty());
    // Screen rows 9-15, columns 15-62; the last compose before Enter shows it.
    EXPECT_EQ(ch(9, 15), box_glyphs[GLYPH_TOP_LEFT - 1]);
    EXPECT_EQ(ch(9, 62), box_glyphs[GLYPH_TOP_RIGHT - 1]);
    EXPECT_EQ(ch(15, 62), box_glyphs[GLYPH_BOTTOM_RIGHT - 1]);
    EXPECT_EQ(text(10, 31, 13), " Fatal Error ");
    EXPECT_EQ(attr(10, 31), active_palette[2]);
    EXPECT_EQ(ch(11, 15), box_glyphs[GLYPH_LEFT_TEE - 1]);
    EXPECT_EQ(ch(11, 40), box_glyphs[GLYPH_HLINE - 1]);
    EXPECT_EQ(ch(11, 62), box_glyphs[GLYPH_RIGHT_TEE - 1]);
    EXPECT_EQ(text(12, 16, 34), " DZVIEW.HLP is in use elsewhere.  ");
    EXPECT_EQ(attr(12, 17), active_palette[1]);
    EXPECT_EQ(text(13, 16, 31), "        Please try again later.");
    EXPECT_EQ(text(14, 16, 28), " Press <RETURN> to continue.");
    EXPECT_EQ(ch(8, 15), ' ');
    EXPECT_EQ(ch(9, 63), ' ');
}

TEST_F(Dialog, AccessShowsWholePathWider) {
    win_open(1, 1, 24, 80);
    keys.push_text("\r");
    recfile_access_dialog("help/dzview.hlp");
    EXPECT_EQ(ch(9, 72), box_glyphs[GLYPH_TOP_RIGHT - 1]);
    EXPECT_EQ(ch(11, 72), box_glyphs[GLYPH_RIGHT_TEE - 1]);
    EXPECT_EQ(text(10, 36, 13), " Fatal Error ");
    EXPECT_EQ(text(12, 16, 42), " HELP/DZVIEW.HLP could not be accessed.   ");
    EXPECT_EQ(text(13, 16, 41), " Please check your directory permissions.");
    EXPECT_EQ(text(14, 16, 28), " Press <RETURN> to continue.");
}

TEST_F(Dialog, LongNameStaysInsideTheBox) {
    win_open(1, 1, 24, 80);
    keys.push_text("\r");
    recfile_in_use_dialog(std::string(300, 'n').c_str());
    // As drawn on the PC the text runs over the right frame, but never out of the window.
    EXPECT_EQ(ch(12, 62), 'N');
    EXPECT_EQ(ch(12, 63), ' ');
}

}  // namespace
}  // namespace dz
