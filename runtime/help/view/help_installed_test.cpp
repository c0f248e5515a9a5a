// The installed help pair: shown read only where the current directory has none, copied into
// the current directory before the first change, never written itself; a local pair wins.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/help/files/help_file.h"
#include "runtime/help/files/help_installed.h"
#include "runtime/help/format/help_source.h"
#include "runtime/help/view/help_test_util.h"
#include "runtime/help/view/help_view.h"

namespace dz {
namespace {

using namespace help_test;
namespace fs = std::filesystem;

struct HelpInstalledPair : Help {
    fs::path installed;
    std::string installed_text, installed_index;

    void SetUp() override {
        Help::SetUp();
        installed = dir / "share";
        fs::create_directory(installed);
        help_pair_bytes pair;
        help_source_error error;
        ASSERT_TRUE(help_compile("@topic 2 row=3\nInstalled two\n@topic 3\nInstalled three\n", pair, error));
        installed_text = pair.text;
        installed_index = pair.index;
        write_all((installed / "dzview.HLP").string(), pair.text);
        write_all((installed / "dzview.NDX").string(), pair.index);
        help_set_installed_dir(installed.c_str());
    }

    void expect_installed_unchanged() {
        EXPECT_EQ(read_all((installed / "dzview.HLP").string()), installed_text);
        EXPECT_EQ(read_all((installed / "dzview.NDX").string()), installed_index);
    }
    std::string topic_text(int16_t n) {
        if (!read_entry(n) || !read_hdr(help_current_entry()) || !read_help(help_current_entry()))
            return "<unreadable>";
        return text();
    }
    void open_topic(int16_t n) {
        help_set_current_topic(n);
        ASSERT_EQ(help_open("dzview", n), 1);
        ASSERT_EQ(read_entry(n), 1);
        ASSERT_EQ(read_hdr(help_current_entry()), 1);
        ASSERT_EQ(read_help(help_current_entry()), 1);
    }
};

TEST_F(HelpInstalledPair, ShownReadOnlyWhereTheDirectoryHasNoPair) {
    open_topic(2);
    EXPECT_TRUE(help_pair_installed());
    EXPECT_EQ(text(), "Installed two\r\n");
    EXPECT_EQ(help_current_setup().row, 3);
    EXPECT_EQ(help_close("dzview"), 1);
    EXPECT_FALSE(exists("dzview.HLP"));
    EXPECT_FALSE(exists("dzview.NDX"));
    expect_installed_unchanged();
}

// Each kind of change first copies the installed pair here, then changes the copy.
TEST_F(HelpInstalledPair, FirstChangeCopiesThePairThenChangesTheCopy) {
    struct {
        const char* what;
        void (*change)();
    } changes[] = {
        {"setup save",
         [] {
             help_current_setup().row = 5;
             ASSERT_EQ(store_topic_header(), 1);
         }},
        {"edited text",
         [] {
             ASSERT_EQ(store_topic_text([]() -> int16_t {
                           std::memcpy(help_text_buffer(), "Mine\r\n", 6);
                           return 6;
                       }),
                       1);
         }},
        {"topics added on F10", [] { ASSERT_EQ(add_empty_topics(6), 1); }},
    };
    for (auto& c : changes) {
        SCOPED_TRACE(c.what);
        remove_file("dzview.HLP");
        remove_file("dzview.NDX");
        open_topic(2);
        ASSERT_TRUE(help_pair_installed());
        c.change();
        EXPECT_FALSE(help_pair_installed());
        ASSERT_TRUE(exists("dzview.HLP"));
        ASSERT_TRUE(exists("dzview.NDX"));
        EXPECT_EQ(read_all("dzview.HLP").substr(0, 43), installed_text.substr(0, 43));
        EXPECT_EQ(topic_text(3), "Installed three\r\n");
        EXPECT_EQ(help_close("dzview"), 1);
        expect_installed_unchanged();
        EXPECT_FALSE(exists("dzview.ohf"));
        EXPECT_FALSE(exists("dzview.onf"));
    }

    // The last copy got topics 4 to 6; the first ones' changes went to their own copies.
    ASSERT_EQ(help_open("dzview", 1), 1);
    EXPECT_FALSE(help_pair_installed());
    EXPECT_EQ(index_count(), 6);
    EXPECT_EQ(topic_text(3), "Installed three\r\n");
    EXPECT_EQ(topic_text(6), "\r\n");
    help_close("dzview");
}

TEST_F(HelpInstalledPair, EditedTextLandsInTheCopyAndStaysAfterClose) {
    open_topic(3);
    ASSERT_EQ(store_topic_text([]() -> int16_t {
                  std::memcpy(help_text_buffer(), "Mine\r\n", 6);
                  return 6;
              }),
              1);
    EXPECT_EQ(help_close("dzview"), 1);  // compacts the copy
    open_topic(3);
    EXPECT_FALSE(help_pair_installed());
    EXPECT_EQ(text(), "Mine\r\n");
    EXPECT_EQ(topic_text(2), "Installed two\r\n");
    help_close("dzview");
    expect_installed_unchanged();
}

TEST_F(HelpInstalledPair, LocalPairAlwaysWins) {
    help_pair_bytes pair;
    help_source_error error;
    ASSERT_TRUE(help_compile("@topic 2\nLocal two\n", pair, error));
    write_all("dzview.HLP", pair.text);
    write_all("dzview.NDX", pair.index);
    open_topic(2);
    EXPECT_FALSE(help_pair_installed());
    EXPECT_EQ(text(), "Local two\r\n");
    // Topic 3 is only in the installed pair: the local one is asked to add it.
    EXPECT_EQ(read_entry(3), 0);
    help_close("dzview");
}

// Another user made the directory's pair while this one still showed the installed one:
// the change goes into theirs, which is not overwritten by a copy.
TEST_F(HelpInstalledPair, ChangeGoesIntoAPairAnotherUserMadeMeanwhile) {
    open_topic(2);
    help_pair_bytes pair;
    help_source_error error;
    ASSERT_TRUE(help_compile("@topic 1\nTheirs one\n@topic 2\nTheirs two\n", pair, error));
    write_all("dzview.HLP", pair.text);
    write_all("dzview.NDX", pair.index);
    help_current_setup().row = 7;
    ASSERT_EQ(store_topic_header(), 1);
    help_close("dzview");
    open_topic(2);
    EXPECT_EQ(text(), "Theirs two\r\n");
    EXPECT_EQ(help_current_setup().row, 7);
    EXPECT_EQ(topic_text(1), "Theirs one\r\n");
    help_close("dzview");
    expect_installed_unchanged();
}

// A directory where the copy cannot be written (full, or not the user's): one message, the
// change is not made, nothing is left behind, and the installed pair is still shown.
TEST_F(HelpInstalledPair, CopyThatCannotBeWrittenChangesNothing) {
    open_topic(2);
    help_current_setup().row = 5;
    press({ENTER});
    {
        file_size_limit limit(3);
        EXPECT_EQ(store_topic_header(), 0);
    }
    EXPECT_TRUE(keys.queue.empty()) << "no message";
    EXPECT_TRUE(help_pair_installed());
    for (const char* name : {"dzview.HLP", "dzview.NDX", "dzview.ohf", "dzview.onf"})
        EXPECT_FALSE(exists(name)) << name;
    EXPECT_EQ(help_close("dzview"), 1);
    expect_installed_unchanged();

    open_topic(2);
    shot s = screen_when_keys_end([] {
        file_size_limit limit(3);
        store_topic_header();
    });
    EXPECT_EQ(s.row(24).substr(0, 50), " Help files cannot be copied here: File too large ");
    help_close("dzview");
}

// Without an installed pair (or with only half of one) the user is asked as before.
TEST_F(HelpInstalledPair, HalfAPairIsNotShown) {
    fs::remove(installed / "dzview.NDX");
    press({ENTER});
    EXPECT_EQ(help_open("dzview", 2), 0);
    EXPECT_FALSE(exists("dzview.HLP"));
    help_set_installed_dir("");
    press({ENTER});
    EXPECT_EQ(help_open("dzview", 2), 0);
}

}  // namespace
}  // namespace dz
