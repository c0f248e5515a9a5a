#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <poll.h>

#include <filesystem>
#include <string>

#include "runtime/help/view/help_edit.h"
#include "runtime/help/files/help_file.h"
#include "runtime/help/files/help_installed.h"
#include "runtime/help/view/help_test_util.h"
#include "runtime/help/view/help_view.h"

// The C library's rename and read, as this test program sees them: a child armed with a
// count dies by SIGKILL when that many renames have been done since, before it starts the
// next one; reads of the armed file from the armed offset on fail with EIO. The program's own
// code is as it always is; only the system calls it reaches are the test's.
namespace {
int renames_before_kill = -1;
struct {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t from = 0;
} failing_reads;
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    using rename_fn = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
    if (renames_before_kill == 0) raise(SIGKILL);
    if (renames_before_kill > 0) --renames_before_kill;
    return real(from, to);
}

extern "C" ssize_t read(int fd, void* buffer, size_t n) {
    using read_fn = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
    struct stat st;
    if (failing_reads.ino != 0 && fstat(fd, &st) == 0 && st.st_dev == failing_reads.dev &&
        st.st_ino == failing_reads.ino && lseek(fd, 0, SEEK_CUR) >= failing_reads.from) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, n);
}

namespace dz {
namespace {

using namespace help_test;
namespace fs = std::filesystem;

struct HelpFile : Help {
    // A pair of n default topics, made the way the user makes it: F10 at the prompt.
    void make_default_pair(int16_t n) {
        press({F10});
        ASSERT_EQ(help_open("dzview", n), 1);
        ASSERT_EQ(help_close("dzview"), 1);
    }
    // Replaces topic n's text in an open pair, as an edit does.
    static inline std::string next_text;
    void store(int16_t n, const std::string& t) {
        help_set_current_topic(n);
        ASSERT_EQ(read_entry(n), 1);
        ASSERT_EQ(read_hdr(help_current_entry()), 1);
        next_text = t;
        EXPECT_EQ(store_topic_text([]() -> int16_t {
                      next_text.copy(help_text_buffer(), next_text.size());
                      return static_cast<int16_t>(next_text.size());
                  }),
                  1);
    }
    std::string topic_text(int16_t n) {
        if (!read_entry(n) || !read_hdr(help_current_entry()) || !read_help(help_current_entry()))
            return "<unreadable>";
        return text();
    }
    int files_in_dir() {
        int n = 0;
        for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
        return n;
    }
};

TEST(HexDigits, EncodeAndDecodeAsWritten) {
    struct {
        const char* field;
        int16_t width, value;
    } gets[] = {{"0c", 2, 12}, {"50", 2, 80}, {"05", 2, 5}, {"A", 1, 17}, {"0A", 2, 17}, {"f", 1, 15}};
    for (auto& g : gets) EXPECT_EQ(hex_get(g.field, g.width), g.value) << g.field;

    struct {
        int16_t value, width;
        const char* field;
    } puts[] = {{5, 2, "05"}, {12, 1, "c"}, {80, 2, "50"}, {0, 2, "00"}, {0x123, 2, "23"}};
    for (auto& p : puts) {
        char field[4] = {'x', 'x', 'x', 'x'};
        hex_put(p.value, field, p.width);
        EXPECT_EQ(std::string(field, p.width), p.field) << p.value;
        EXPECT_EQ(field[p.width], 'x') << "wrote past the field for " << p.value;
    }
}

TEST_F(HelpFile, F10CreatesDefaultTopicsByteForByte) {
    make_default_pair(3);
    EXPECT_EQ(read_all("dzview.HLP"), block("\r\n") + block("\r\n") + block("\r\n"));
    EXPECT_EQ(read_all("dzview.NDX"), index_bytes(0, {{0, 3}, {43, 3}, {86, 3}}));
    EXPECT_EQ(help_text_handle(), -1);
    EXPECT_EQ(help_index_handle(), -1);
}

TEST_F(HelpFile, EnterAtThePromptCreatesNothing) {
    press({letter('x'), ENTER});
    EXPECT_EQ(help_open("dzview", 2), 0);
    EXPECT_EQ(files_in_dir(), 0);
}

TEST_F(HelpFile, MissingIndexIsRebuiltInBlockOrderIgnoringATail) {
    write_all("dzview.HLP", block("one") + block("two\r\n", "0201300501204") + block("three") + "junk");
    help_set_compact_count(77);
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(index_count(), 3);
    EXPECT_EQ(topic_text(2), "two\r\n");
    EXPECT_EQ(help_current_setup().row, 2);
    EXPECT_EQ(help_current_setup().width, 48);
    EXPECT_EQ(help_current_setup().text_attr, 2);
    EXPECT_EQ(topic_text(3), "three");
    EXPECT_EQ(read_entry(4), 0);
    help_close("dzview");
    EXPECT_EQ(read_all("dzview.NDX"), index_bytes(0, {{0, 4}, {44, 6}, {90, 6}}));
}

TEST_F(HelpFile, TopicSevenOfFiveAppendsSixAndSevenOnF10) {
    make_default_pair(5);
    press({F10, ESC});
    EXPECT_EQ(help_request("dzview.hlp", 7), 1);
    EXPECT_EQ(read_all("dzview.NDX"),
              index_bytes(0, {{0, 3}, {43, 3}, {86, 3}, {129, 3}, {172, 3}, {215, 3}, {258, 3}}));
}

TEST_F(HelpFile, MissingHelpPromptsOnRow24) {
    shot s = screen_when_keys_end([] { help_open("dzview", 1); });
    EXPECT_EQ(s.row(24).substr(1, 78),
              " ERROR:  Help message not found, F10 to create         Press <CR> to continue ");
}

TEST_F(HelpFile, AddEmptyTopicsAppendsOnlyTheMissingOnes) {
    make_default_pair(5);
    ASSERT_EQ(help_open("dzview", 7), 1);
    EXPECT_EQ(read_entry(7), 0);
    ASSERT_EQ(add_empty_topics(7), 1);
    ASSERT_EQ(add_empty_topics(7), 1);
    help_close("dzview");
    EXPECT_EQ(read_all("dzview.NDX"),
              index_bytes(0, {{0, 3}, {43, 3}, {86, 3}, {129, 3}, {172, 3}, {215, 3}, {258, 3}}));
    EXPECT_EQ(read_all("dzview.HLP").size(), 7u * 43);
}

TEST_F(HelpFile, FirstEditRaisesCountAndClosingCompactsIntoTopicOrder) {
    make_default_pair(3);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(2, "new two");
    EXPECT_EQ(help_compact_count(), 43);
    EXPECT_EQ(read_all("dzview.NDX"), index_bytes(43, {{0, 3}, {129, 8}, {86, 3}}));
    ASSERT_EQ(help_close("dzview"), 1);
    EXPECT_EQ(read_all("dzview.hlp"), block("\r\n") + block("new two") + block("\r\n"));
    EXPECT_EQ(read_all("dzview.ndx"), index_bytes(0, {{0, 3}, {43, 8}, {91, 3}}));
    EXPECT_EQ(files_in_dir(), 2);
}

TEST_F(HelpFile, EveryEditOfARunIsCompactedOnClose) {
    make_default_pair(2);
    for (const char* t : {"first edit", "second edit"}) {
        ASSERT_EQ(help_open("dzview", 1), 1);
        store(1, t);
        ASSERT_EQ(help_close("dzview"), 1);
        EXPECT_EQ(read_all("dzview.hlp"), block(t) + block("\r\n")) << t;
    }
}

TEST_F(HelpFile, CompactCountRules) {
    struct {
        int16_t before, old_length, after;
    } cases[] = {{0, 3, 43},   {0, 39, 79}, {0, 40, 41}, {5, 200, 41},
                 {20, 30, 50}, {39, 1, 40}, {40, 3, 40}, {41, 3, 41}};
    for (auto& c : cases) {
        remove_file("x.HLP");
        remove_file("x.NDX");
        write_all("x.HLP", block(std::string(c.old_length - 1, 'a')));
        ASSERT_EQ(help_open("x", 1), 1);
        help_set_compact_count(c.before);
        write_index_header();
        help_set_current_topic(1);
        ASSERT_EQ(read_entry(1), 1);
        ASSERT_EQ(store_topic_text([]() -> int16_t { return 0; }), 1);
        EXPECT_EQ(help_compact_count(), c.after) << c.before << " + " << c.old_length;
        help_set_compact_count(0);
        write_index_header();  // keep the pair as it is on close
        help_close("x");
    }
}

TEST_F(HelpFile, FortyExactlyDoesNotCompact) {
    make_default_pair(2);
    ASSERT_EQ(help_open("dzview", 1), 1);
    help_set_compact_count(40);
    write_index_header();
    store(1, "edited");
    EXPECT_EQ(help_compact_count(), 40);
    help_close("dzview");
    EXPECT_EQ(read_all("dzview.HLP"), block("\r\n") + block("\r\n") + block("edited"));
}

// The count that the rules read is the index's own, also in a run that has read no index
// yet (a fresh program whose first help request is an edit).
TEST_F(HelpFile, FortyInTheIndexStaysFortyInAFreshRun) {
    write_all("dzview.HLP", block("one") + block("two"));
    write_all("dzview.NDX", index_bytes(40, {{0, 4}, {44, 4}}));
    help_set_compact_count(0);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(1, "edited");
    EXPECT_EQ(help_compact_count(), 40);
    ASSERT_EQ(help_close("dzview"), 1);
    EXPECT_EQ(read_all("dzview.NDX"), index_bytes(40, {{88, 7}, {44, 4}}));
    EXPECT_EQ(read_all("dzview.HLP"), block("one") + block("two") + block("edited"));
}

TEST_F(HelpFile, CaseVariantsAreOneFileAndSurviveCompaction) {
    write_all("DzView.hLp", block("first") + block("second"));
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(1, "changed");
    help_close("dzview");
    EXPECT_EQ(files_in_dir(), 2);
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(topic_text(1), "changed");
    EXPECT_EQ(topic_text(2), "second");
    help_close("dzview");
}

// A compaction that cannot write its new files (a full disk) gives up with one message and
// keeps the old pair; the program goes on. Limits: the new index's first record, the second
// block's text, the third block's header.
TEST_F(HelpFile, CompactionThatCannotWriteKeepsTheOldPairWithOneMessage) {
    make_default_pair(3);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(2, std::string(100, 'z'));
    const std::string hlp = read_all("dzview.HLP"), ndx = read_all("dzview.NDX");
    for (rlim_t bytes : {3, 100, 200}) {
        press({ENTER});  // the one message
        {
            file_size_limit limit(bytes);
            EXPECT_EQ(help_close("dzview"), 0) << bytes;
        }
        EXPECT_TRUE(keys.queue.empty()) << bytes << ": no message";
        EXPECT_EQ(read_all("dzview.HLP"), hlp) << bytes;
        EXPECT_EQ(read_all("dzview.NDX"), ndx) << bytes;
        EXPECT_FALSE(exists("dzview.ohf"));
        EXPECT_FALSE(exists("dzview.onf"));
        ASSERT_EQ(help_open("dzview", 1), 1);
    }
    shot s = screen_when_keys_end([] {
        file_size_limit limit(3);
        help_close("dzview");
    });
    EXPECT_EQ(s.row(24).substr(0, 52), " Help files cannot be compacted - write failed (27) ");
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(topic_text(2), std::string(100, 'z'));
    help_close("dzview");  // compacts now, with room to grow
    EXPECT_EQ(read_all("dzview.hlp"), block("\r\n") + block(std::string(100, 'z')) + block("\r\n"));
}

// A good help text file under a 600-byte damaged index that asks for compaction: one help
// request costs a few Enters, not one or two for each of its hundred records, and the files
// stay as they are.
TEST_F(HelpFile, DamagedIndexCostsAFewPromptsAndIsLeftAsItIs) {
    const std::string hlp = block("one") + block("two") + block("three");
    std::string ndx(600, '\0');
    uint32_t seed = 600;
    for (char& c : ndx) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    ndx[4] = 0x34;  // a count far above 40
    ndx[5] = 0x12;
    ndx[8] = ndx[9] = '\x7f';  // topic 1 lies beyond the file
    write_all("dzview.HLP", hlp);
    write_all("dzview.NDX", ndx);
    for (int request = 0; request < 2; ++request) {
        press({ENTER, ENTER});  // topic 1 does not exist; the pair is damaged
        EXPECT_EQ(help_request("dzview.hlp", 1), 0);
        EXPECT_TRUE(keys.queue.empty());
        EXPECT_EQ(read_all("dzview.HLP"), hlp);
        EXPECT_EQ(read_all("dzview.NDX"), ndx);
        EXPECT_EQ(files_in_dir(), 2);
    }
    press({ENTER});
    shot s = screen_when_keys_end([] { help_request("dzview.hlp", 1); });
    EXPECT_EQ(s.row(24).substr(0, 40), " Help files are damaged - not compacted ");
}

TEST_F(HelpFile, CompactionStoppedBetweenItsRenamesIsFinishedOnOpen) {
    make_default_pair(3);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(1, "alpha");
    store(3, "gamma");
    help_close("dzview");  // compacted
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(2, "beta");
    std::string old_ndx = read_all("dzview.NDX");
    help_close("dzview");
    // The state after the new help text file replaced the old one and before the new index
    // replaced the old index: the finished new index still waits as ".onf".
    fs::rename(platform::file_lookup("dzview.ndx"), "dzview.onf");
    write_all("dzview.ndx", old_ndx);
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(topic_text(1), "alpha");
    EXPECT_EQ(topic_text(2), "beta");
    EXPECT_EQ(topic_text(3), "gamma");
    help_close("dzview");
    EXPECT_FALSE(exists("dzview.onf"));
}

TEST_F(HelpFile, LeftoversOfAnUnfinishedCompactionAreDiscarded) {
    make_default_pair(2);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(1, "kept");
    help_close("dzview");
    std::string hlp = read_all("dzview.hlp"), ndx = read_all("dzview.ndx");
    write_all("dzview.ohf", "half a copy");
    write_all("dzview.onf", std::string(12, '\x7f'));
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(topic_text(1), "kept");
    help_close("dzview");
    EXPECT_EQ(read_all("dzview.hlp"), hlp);
    EXPECT_EQ(read_all("dzview.ndx"), ndx);
    EXPECT_EQ(files_in_dir(), 2);

    // An ".ohf" alone is stale too; the next compaction starts the new file empty.
    write_all("dzview.ohf", "stale bytes");
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(2, "two");
    help_close("dzview");
    EXPECT_EQ(read_all("dzview.hlp"), block("kept") + block("two"));
}

TEST_F(HelpFile, AStrayNewIndexNeverReplacesTheIndex) {
    make_default_pair(3);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(2, "two");
    help_close("dzview");  // compacted: blocks of 3, 4 and 3 text bytes
    const std::string hlp = read_all("dzview.hlp"), ndx = read_all("dzview.ndx");
    ASSERT_EQ(ndx, index_bytes(0, {{0, 3}, {43, 4}, {87, 3}}));
    std::string garbage(64, '\0');
    uint32_t seed = 13;
    for (char& c : garbage) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    struct {
        const char* what;
        std::string onf;
    } strays[] = {
        {"64 random bytes", garbage},
        {"an empty file", ""},
        {"the index of a shorter text file", index_bytes(0, {{0, 3}, {43, 4}})},
        {"blocks that do not follow each other", index_bytes(0, {{0, 3}, {43, 4}, {88, 2}})},
        {"a header that is not a fresh one", index_bytes(41, {{0, 3}, {43, 4}, {87, 3}})},
        {"a cut record", index_bytes(0, {{0, 3}, {43, 4}, {87, 3}}) + "x"},
    };
    for (auto& stray : strays) {
        write_all("dzview.onf", stray.onf);
        ASSERT_EQ(help_open("dzview", 1), 1) << stray.what;
        EXPECT_FALSE(exists("dzview.onf")) << stray.what;
        EXPECT_EQ(read_all("dzview.ndx"), ndx) << stray.what;
        EXPECT_EQ(topic_text(2), "two") << stray.what;
        help_close("dzview");
        EXPECT_EQ(read_all("dzview.hlp"), hlp) << stray.what;
    }
}

// A compaction killed before, between and after its two renames: the next user finds the
// pair wholly old or wholly new, never the new index over the old blocks.
TEST_F(HelpFile, CompactionKilledAtEachRenameLeavesAWholePair) {
    make_default_pair(3);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(1, "alpha");
    store(3, "gamma");
    help_close("dzview");
    ASSERT_EQ(help_open("dzview", 2), 1);
    store(2, "beta beta");
    const std::string old_hlp = read_all("dzview.HLP"), old_ndx = read_all("dzview.NDX");
    help_close("dzview");
    const std::string new_hlp = block("alpha") + block("beta beta") + block("gamma");
    const std::string new_ndx = index_bytes(0, {{0, 6}, {46, 10}, {96, 6}});

    struct {
        int renames_done;
        bool new_pair;
    } kills[] = {{0, false}, {1, true}, {2, true}};
    for (auto& k : kills) {
        write_all("dzview.HLP", old_hlp);
        write_all("dzview.NDX", old_ndx);
        pid_t pid = fork();
        if (pid == 0) {
            in_test = false;
            if (help_open("dzview", 1) == 1) {
                renames_before_kill = k.renames_done;
                help_close("dzview");
                if (k.renames_done < 2) _exit(4);  // the kill never came
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_EQ(killed, k.renames_done < 2) << k.renames_done << ": " << status;
        ASSERT_EQ(help_open("dzview", 1), 1) << k.renames_done;
        EXPECT_EQ(read_all("dzview.hlp"), k.new_pair ? new_hlp : old_hlp) << k.renames_done;
        EXPECT_EQ(read_all("dzview.ndx"), k.new_pair ? new_ndx : old_ndx) << k.renames_done;
        EXPECT_EQ(topic_text(2), "beta beta") << k.renames_done;
        EXPECT_FALSE(exists("dzview.ohf"));
        EXPECT_FALSE(exists("dzview.onf"));
        help_close("dzview");
    }
}

TEST_F(HelpFile, FailedTextWriteLeavesTheOldTextInForce) {
    make_default_pair(2);
    ASSERT_EQ(help_open("dzview", 1), 1);
    help_set_current_topic(2);
    ASSERT_EQ(read_entry(2), 1);
    press({ENTER});
    {
        file_size_limit limit(read_all("dzview.HLP").size() + 50);  // header fits, text does not
        next_text = std::string(200, 'q');
        EXPECT_EQ(store_topic_text([]() -> int16_t {
                      next_text.copy(help_text_buffer(), next_text.size());
                      return static_cast<int16_t>(next_text.size());
                  }),
                  0);
    }
    EXPECT_EQ(topic_text(2), "\r\n");
    help_close("dzview");
}

TEST_F(HelpFile, DamagedEntriesAndHeadersAreReadSafely) {
    std::string hlp = block("good") + block("wide", "ff00ff007ff09") + std::string(40, '0') + "no form feed";
    write_all("d.HLP", hlp);
    write_all("d.NDX", index_bytes(0, {{0, 5}, {45, 5}, {5000, 5}, {90, 0xFFFF}, {45, 0x7FFF}}) + "abc");
    ASSERT_EQ(help_open("d", 1), 1);
    EXPECT_EQ(index_count(), 5);  // the cut record at the end is not a topic

    ASSERT_EQ(read_entry(2), 1);
    ASSERT_EQ(read_hdr(help_current_entry()), 1);
    const help_setup& s = help_current_setup();
    EXPECT_EQ(s.width, 80);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.row, 20);
    EXPECT_EQ(s.column, 1);
    EXPECT_EQ(s.box_style, 0);  // 7 is no style
    EXPECT_EQ(s.tab, 9);

    press({ENTER, ENTER});
    ASSERT_EQ(read_entry(3), 1);
    EXPECT_EQ(read_hdr(help_current_entry()), 0);  // beyond the file
    EXPECT_EQ(read_help(help_current_entry()), 0);
    EXPECT_EQ(help_text_buffer()[0], '\f');

    ASSERT_EQ(read_entry(4), 1);
    EXPECT_EQ(help_current_entry().length, HELP_BUFFER_SIZE);
    ASSERT_EQ(read_help(help_current_entry()), 1);
    EXPECT_EQ(text(), "no form feed");
    EXPECT_EQ(help_current_entry().length, 12);

    write_all("t.HLP", block("tab\tzero", "0c01500c01100"));
    help_close("d");
    ASSERT_EQ(help_open("t", 1), 1);
    ASSERT_EQ(read_entry(1), 1);
    ASSERT_EQ(read_hdr(help_current_entry()), 1);
    EXPECT_EQ(help_current_setup().tab, 1);
    help_close("t");
}

// Offsets are unsigned 32-bit: one of 2^31 or more lies beyond any help file, not before it.
TEST_F(HelpFile, OffsetsOfTwoToThe31OrMoreDoNotExist) {
    for (uint32_t offset : {0x80000000u, 0xFFFFFFD8u, 0xFFFFFFFFu}) {
        write_all("o.HLP", block("one"));
        write_all("o.NDX", index_bytes(0, {{offset, 4}}));
        for (bool header : {true, false}) {
            shot s = screen_when_keys_end([header] {
                if (help_open("o", 1) && read_entry(1))
                    header ? read_hdr(help_current_entry()) : read_help(help_current_entry());
            });
            EXPECT_NE(
                s.row(24).find(header ? "read_hdr() : help does not exist" : "read_help() : help does not exist"),
                std::string::npos)
                << std::hex << offset << ": " << s.row(24);
        }
    }
}

// A read that fails while the index is rebuilt (a bad sector) stops the rebuild with one
// message and leaves no index cut short behind: the next request rebuilds it whole.
TEST_F(HelpFile, RebuildStoppedByAFailedReadLeavesNoIndex) {
    std::string hlp;
    for (int n = 1; n <= 300; ++n) hlp += block("topic " + std::to_string(n) + "\r\n");
    write_all("b.HLP", hlp);
    struct stat st;
    ASSERT_EQ(stat("b.HLP", &st), 0);
    failing_reads = {st.st_dev, st.st_ino, 4096};
    press({ENTER});  // the one message
    EXPECT_EQ(help_open("b", 1), 0);
    failing_reads = {};
    EXPECT_TRUE(keys.queue.empty());
    EXPECT_FALSE(exists("b.NDX"));
    EXPECT_EQ(read_all("b.HLP"), hlp);
    ASSERT_EQ(help_open("b", 1), 1);
    EXPECT_EQ(index_count(), 300);
    EXPECT_EQ(topic_text(300), "topic 300\r\n");
    help_close("b");
}

TEST_F(HelpFile, IndexCutBeforeItsHeaderIsRebuilt) {
    write_all("c.HLP", block("one") + block("two"));
    write_all("c.NDX", "");
    ASSERT_EQ(help_open("c", 1), 1);
    EXPECT_EQ(index_count(), 2);
    EXPECT_EQ(topic_text(2), "two");
    help_close("c");
}

// In a directory shared by several users, a symlink at a name where the help system makes
// a file (the pair on F10, a rebuilt index, its lock, the editor's scratch text) is refused:
// nothing is created or changed where it points, and no file of this user's is read back.
TEST_F(HelpFile, SymlinksWhereHelpFilesAreMadeAreRefused) {
    fs::create_directory(dir / "elsewhere");
    auto link = [&](const char* name, const char* target) {
        fs::create_symlink(dir / "elsewhere" / target, dir / name);
    };
    auto made = [&](const char* target) { return fs::exists(dir / "elsewhere" / target); };

    link("dzview.HLP", "hlp");
    press({F10, ENTER});  // create; then "Unable to create help file"
    EXPECT_EQ(help_open("dzview", 1), 0);
    EXPECT_FALSE(made("hlp"));
    EXPECT_TRUE(keys.queue.empty());

    write_all("r.HLP", block("one"));
    link("r.NDX", "ndx");
    press({ENTER});
    EXPECT_EQ(help_open("r", 1), 0);
    EXPECT_FALSE(made("ndx"));
    EXPECT_TRUE(keys.queue.empty());

    remove_file("r.NDX");
    link("r.lck", "lck");
    ASSERT_EQ(help_open("r", 1), 1);
    EXPECT_EQ(topic_text(1), "one");
    help_close("r");
    EXPECT_FALSE(made("lck"));

    link(HELP_SCRATCH_TEXT, "txt");
    std::string("text\f").copy(help_text_buffer(), 5);
    EXPECT_EQ(write_text_file(HELP_SCRATCH_TEXT, 5), 0);
    EXPECT_FALSE(made("txt"));
    write_all("elsewhere/txt", "a secret of this user");
    press({ENTER});  // the scratch file cannot be had
    EXPECT_EQ(read_text_file(HELP_SCRATCH_TEXT), 0);
    EXPECT_EQ(text(), "");
}

TEST_F(HelpFile, ScratchTextIsCleanedAsRead) {
    write_all("s.txt", std::string("a\tb\r\nc\x01\x7f\xe9\x1b"
                                   "d\x0c"
                                   "e\x1a"));
    EXPECT_EQ(read_text_file("s.txt"), 13);
    EXPECT_EQ(std::string(help_text_buffer(), 14), std::string("a\tb\r\nc    d\x0c"
                                                               "e\x0c"));

    write_all("z.txt", "text\x1a");
    EXPECT_EQ(read_text_file("z.txt"), 4);
    EXPECT_EQ(text(), "text");

    write_all("big.txt", std::string(40000, 'x'));
    press({ENTER});
    EXPECT_EQ(read_text_file("big.txt"), HELP_TEXT_MAX);
    EXPECT_EQ(help_text_buffer()[HELP_TEXT_MAX], '\f');

    press({ENTER});
    EXPECT_EQ(read_text_file("absent.txt"), 0);
    EXPECT_EQ(help_text_buffer()[0], '\f');
    EXPECT_TRUE(keys.queue.empty());
}

TEST_F(HelpFile, WriteTextFileLeavesTheFormFeedOut) {
    std::string t = "line\r\n\f";
    t.copy(help_text_buffer(), t.size());
    ASSERT_EQ(write_text_file("w.txt", 7), 1);
    EXPECT_EQ(read_all("w.txt"), "line\r\n");
    remove_file("w.txt");
    ASSERT_EQ(write_text_file("w.txt", 1), 1);
    EXPECT_EQ(read_all("w.txt"), "");
}

TEST_F(HelpFile, FullLengthTextRoundTripsThroughTheIndex) {
    make_default_pair(1);
    ASSERT_EQ(help_open("dzview", 1), 1);
    store(1, std::string(HELP_TEXT_MAX, 'm'));
    ASSERT_EQ(read_entry(1), 1);
    EXPECT_EQ(help_current_entry().length, HELP_BUFFER_SIZE);
    EXPECT_EQ(topic_text(1), std::string(HELP_TEXT_MAX, 'm'));
    help_close("dzview");
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(topic_text(1), std::string(HELP_TEXT_MAX, 'm'));
    help_close("dzview");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

using namespace help_test;

// A pair of 300 topics behind a dead block, due for compaction; the compaction is killed
// at many moments and every text must still be there afterwards.
TEST_F(Help, KilledCompactionLeavesEveryText) {
    auto text_of = [](int n) { return "topic " + std::to_string(n) + std::string(n % 50, '.') + "\r\n"; };
    for (int round = 0; round < 24; ++round) {
        for (const char* f : {"k.HLP", "k.NDX", "k.ohf", "k.onf"}) remove_file(f);
        std::string hlp = block("dead");
        std::string ndx = index_bytes(50, {});
        for (int n = 1; n <= 300; ++n) {
            std::string b = block(text_of(n));
            ndx +=
                index_bytes(0, {{static_cast<uint32_t>(hlp.size()), static_cast<int>(b.size() - 40)}}).substr(6);
            hlp += b;
        }
        write_all("k.HLP", hlp);
        write_all("k.NDX", ndx);

        pid_t pid = fork();
        if (pid == 0) {
            help_open("k", 1);
            help_close("k");
            _exit(0);
        }
        usleep(static_cast<useconds_t>(round * round * 60));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        ASSERT_EQ(help_open("k", 1), 1) << "round " << round;
        for (int16_t n = 1; n <= 300; ++n) {
            ASSERT_EQ(read_entry(n), 1) << "round " << round << " topic " << n;
            ASSERT_EQ(read_hdr(help_current_entry()), 1);
            ASSERT_EQ(read_help(help_current_entry()), 1);
            ASSERT_EQ(text(), text_of(n)) << "round " << round << " topic " << n;
        }
        EXPECT_EQ(read_entry(301), 0);
        help_close("k");
        EXPECT_FALSE(exists("k.ohf"));
        EXPECT_FALSE(exists("k.onf"));
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

using namespace help_test;

// Two users of one directory: each process stands for one, with its own handles and state.
struct SharedHelp : Help {
    static inline std::string next_text;

    // Stores t as topic n's text in the open pair, as an edit does; no test macros, since it
    // also runs in the children.
    static bool store_plain(int16_t n, const std::string& t) {
        help_set_current_topic(n);
        if (!read_entry(n) || !read_hdr(help_current_entry())) return false;
        next_text = t;
        return store_topic_text([]() -> int16_t {
                   next_text.copy(help_text_buffer(), next_text.size());
                   return static_cast<int16_t>(next_text.size());
               }) == 1;
    }
    std::string topic_text(int16_t n) {
        if (!read_entry(n) || !read_hdr(help_current_entry()) || !read_help(help_current_entry()))
            return "<unreadable>";
        return text();
    }
    static pid_t spawn(const std::function<bool()>& body) {
        pid_t pid = fork();
        if (pid == 0) {
            in_test = false;
            _exit(body() ? 0 : 1);
        }
        return pid;
    }
    // Waits a bounded time for the child (killing it after that); true when it ended well.
    static bool ended_well(pid_t pid, int seconds = 60) {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    // One byte through a pipe, waiting a bounded time for it.
    static bool wait_byte(int fd, int seconds = 30) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return poll(&p, 1, seconds * 1000) == 1 && read(fd, &c, 1) == 1;
    }
    static void send_byte(int fd) { (void)!write(fd, "x", 1); }
};

TEST_F(SharedHelp, StoreAfterAnotherUsersCompactionReachesTheNewPair) {
    press({F10});
    ASSERT_EQ(help_open("dzview", 3), 1);
    ASSERT_EQ(help_close("dzview"), 1);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // The other user opened the pair and is editing topic 1 ...
    pid_t other = spawn([&] {
        if (!help_open("dzview", 1)) return false;
        send_byte(ready[1]);
        if (!wait_byte(go[0])) return false;
        bool ok = store_plain(1, "from the other user");
        return help_close("dzview") == 1 && ok;
    });
    ASSERT_TRUE(wait_byte(ready[0]));
    // ... while this one stores topic 2 and, closing, compacts: a new pair replaces the old.
    ASSERT_EQ(help_open("dzview", 2), 1);
    ASSERT_TRUE(store_plain(2, "from this user"));
    ASSERT_EQ(help_close("dzview"), 1);
    send_byte(go[1]);
    ASSERT_TRUE(ended_well(other));

    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(topic_text(1), "from the other user");
    EXPECT_EQ(topic_text(2), "from this user");
    EXPECT_EQ(topic_text(3), "\r\n");
    help_close("dzview");
    EXPECT_FALSE(exists("dzview.lck"));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(SharedHelp, RacingStoresAndCompactionsLoseNothing) {
    constexpr int16_t topics = 8;
    constexpr int rounds = 40;
    press({F10});
    ASSERT_EQ(help_open("dzview", topics), 1);
    ASSERT_EQ(help_close("dzview"), 1);
    auto text_of = [](int user, int round, int topic) {
        return "user " + std::to_string(user) + " round " + std::to_string(round) + " topic " +
               std::to_string(topic) + std::string(static_cast<size_t>(topic * 7 + round % 5), '-') + "\r\n";
    };
    // Each user owns every other topic, stores all of them each round and closes the pair,
    // which compacts it every other round.
    auto user = [&](int u) {
        return spawn([&, u] {
            for (int r = 0; r < rounds; ++r) {
                if (!help_open("dzview", 1)) return false;
                for (int16_t t = static_cast<int16_t>(1 + u); t <= topics; t = static_cast<int16_t>(t + 2))
                    if (!store_plain(t, text_of(u, r, t))) return false;
                if (help_close("dzview") != 1) return false;
            }
            return true;
        });
    };
    pid_t first = user(0), second = user(1);
    EXPECT_TRUE(ended_well(first));
    EXPECT_TRUE(ended_well(second));

    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_EQ(index_count(), topics);
    for (int16_t t = 1; t <= topics; ++t)
        EXPECT_EQ(topic_text(t), text_of((t - 1) % 2, rounds - 1, t)) << "topic " << t;
    help_close("dzview");
    EXPECT_FALSE(exists("dzview.ohf"));
    EXPECT_FALSE(exists("dzview.onf"));
    EXPECT_FALSE(exists("dzview.lck"));
}

}  // namespace
}  // namespace dz
