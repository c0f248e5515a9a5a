#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "runtime/help/view/help_edit.h"
#include "runtime/help/files/help_file.h"
#include "runtime/help/view/help_test_util.h"
#include "runtime/help/view/help_view.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/setup_record.h"

namespace dz {
namespace {

using namespace help_test;

bool fs_exists_or_link(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

struct HelpEditing : Help {
    // An editor: a shell script given the scratch file's name.
    void editor(const std::string& body) {
        std::string path = (dir / "editor.sh").string();
        write_all(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        setenv("VISUAL", path.c_str(), 1);
    }
    // Opens "e" at topic 1 and its window, as the viewer does before "Edit text    ".
    void open_topic(const std::string& text) {
        write_all("e.HLP", block(text));
        ASSERT_EQ(help_open("e", 1), 1);
        help_set_current_topic(1);
        ASSERT_EQ(read_entry(1), 1);
        ASSERT_EQ(read_hdr(help_current_entry()), 1);
        ASSERT_EQ(read_help(help_current_entry()), 1);
        help_window_open(help_current_setup());
    }
    std::string stored_text() {
        EXPECT_EQ(help_open("e", 1), 1);
        std::string t = "<unreadable>";
        if (read_entry(1) && read_hdr(help_current_entry()) && read_help(help_current_entry())) t = text();
        help_close("e");
        return t;
    }
};

TEST_F(HelpEditing, EditedTextIsCleanedStoredShownAndSurvivesReopening) {
    // Appends a line, bytes above 127 and a control character, and a closing Ctrl-Z.
    editor(
        "grep -q hello \"$1\" || exit 1\n"
        "printf 'added line\\r\\n\\351\\001x\\032' >> \"$1\"");
    open_topic("hello\r\n");
    ASSERT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_EQ(text(), "hello\r\nadded line\r\n  x");
    EXPECT_FALSE(exists(HELP_SCRATCH_TEXT));
    EXPECT_FALSE(exists(HELP_SCRATCH_BACKUP));
    screen_update();
    EXPECT_EQ(std::string(display.row_text(13)).substr(1, 10), "added line");
    EXPECT_EQ(std::string(display.row_text(14)).substr(1, 4), "  x ");

    help_close("e");  // compacts: the first edit
    EXPECT_EQ(read_all("e.HLP"), block("hello\r\nadded line\r\n  x"));
    EXPECT_EQ(stored_text(), "hello\r\nadded line\r\n  x");
}

// A Linux editor ends lines with a line feed alone: they come back as help text lines, each
// with its carriage return; lines that have one keep it. Within the greatest text length.
TEST_F(HelpEditing, LinesEndedByALineFeedAloneGetTheirCarriageReturn) {
    editor("printf '\\nnew one\\nnew two\\n' >> \"$1\"");
    open_topic("old\r\n");
    ASSERT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_EQ(text(), "old\r\n\r\nnew one\r\nnew two\r\n");
    screen_update();
    EXPECT_EQ(std::string(display.row_text(14)).substr(1, 8), "new one ");
    help_close("e");
    remove_file("e.NDX");

    // 20000 lone line feeds would make 40000 bytes: cut to the greatest length, and said so.
    editor("head -c 20000 /dev/zero | tr '\\0' '\\n' > \"$1\"");
    open_topic("x\r\n");
    press({ENTER});
    ASSERT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_EQ(help_current_entry().length, HELP_TEXT_MAX + 1);
    EXPECT_EQ(std::string(help_text_buffer(), 4), "\r\n\r\n");
    EXPECT_EQ(help_text_buffer()[HELP_TEXT_MAX], '\f');
    EXPECT_TRUE(keys.queue.empty());
}

TEST_F(HelpEditing, UnchangedTextIsStoredAgainWithTheCurrentSetup) {
    editor("true");
    open_topic("same\r\n");
    help_current_setup().tab = 8;
    ASSERT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_EQ(read_all("e.HLP"), block("same\r\n") + block("same\r\n", "0c01500c01108"));
    help_close("e");
    EXPECT_EQ(read_all("e.HLP"), block("same\r\n", "0c01500c01108"));
}

TEST_F(HelpEditing, EditorThatCannotStartLeavesTheTopicAlone) {
    setenv("VISUAL", "/nonexistent/dz-editor", 1);
    open_topic("keep me\r\n");
    keys.push('x', 45);  // any key goes back, read as at any prompt
    testing::internal::CaptureStderr();
    EXPECT_EQ(help_edit_shown(help_current_setup()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error from editor call: ", 0), 0u) << err;
    EXPECT_NE(err.find("\"/nonexistent/dz-editor\" cannot start: set VISUAL or EDITOR"), std::string::npos) << err;
    EXPECT_TRUE(keys.queue.empty());
    EXPECT_FALSE(exists(HELP_SCRATCH_TEXT));
    help_close("e");
    EXPECT_EQ(read_all("e.HLP"), block("keep me\r\n"));
}

// An editor that gives no scratch file back keeps the old text, not an empty one: it removed
// the file, or another user of the directory swapped it for a link to a file of this user's
// while the editor ran (never read into the shared help file).
TEST_F(HelpEditing, EditorThatGivesNoScratchFileBackKeepsTheOldText) {
    write_all("secret", "a secret of this user\r\n");
    for (const char* script : {"rm -f \"$1\"", "rm -f \"$1\"; ln -s secret \"$1\""}) {
        editor(script);
        open_topic("old text\r\n");
        press({ENTER});  // "fsize() : Error getting status on index file"
        EXPECT_EQ(help_edit_shown(help_current_setup()), 0) << script;
        EXPECT_TRUE(keys.queue.empty()) << script;
        help_close("e");
        EXPECT_EQ(stored_text(), "old text\r\n") << script;
        EXPECT_EQ(read_all("e.HLP").find("secret"), std::string::npos) << script;
        EXPECT_FALSE(fs_exists_or_link(HELP_SCRATCH_TEXT)) << script;
    }
}

TEST_F(HelpEditing, EscInEditorSelectionRunsNothing) {
    setup_record.editor_name[0] = '\0';
    open_topic("text\r\n");
    shot asked = screen_when_keys_end([] { help_edit_shown(help_current_setup()); });
    EXPECT_EQ(asked.row(10).substr(30, 18), " Editor Selection ");
    EXPECT_EQ(asked.row(13).substr(31, 6), "Name: ");

    press({ESC});
    EXPECT_EQ(help_edit_shown(help_current_setup()), 0);
    EXPECT_FALSE(exists(HELP_SCRATCH_TEXT));
    EXPECT_EQ(read_all("e.HLP"), block("text\r\n"));
    help_close("e");
}

TEST_F(HelpEditing, NameTypedInEditorSelectionIsLookedUpOnPath) {
    setup_record.editor_name[0] = '\0';
    std::string path = (dir / "myed").string();
    write_all(path, "#!/bin/sh\nprintf 'by myed' > \"$1\"\n");
    chmod(path.c_str(), 0755);
    setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
    open_topic("text\r\n");
    keys.push_text("myed\r");
    EXPECT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_STREQ(setup_record.editor_name, "myed");
    EXPECT_EQ(text(), "by myed");
    help_close("e");
}

// PATH as a test sets it, restored after.
struct path_env {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit path_env(const std::string& value) { setenv("PATH", value.c_str(), 1); }
    ~path_env() { setenv("PATH", old.c_str(), 1); }
};

// Neither VISUAL nor EDITOR, and the preset name is nowhere on PATH: the system's editor is
// used, sensible-editor before editor. Where neither is there, the preset name is the one
// that cannot start.
TEST_F(HelpEditing, APresetEditorNotOnPathGivesWayToTheSystemEditor) {
    struct {
        std::vector<const char*> on_path;
        const char* stored;  // null: the editor call fails
    } cases[] = {
        {{"editor"}, "by editor"},
        {{"sensible-editor", "editor"}, "by sensible-editor"},
        {{"spfpc", "editor"}, "by spfpc"},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        std::filesystem::path bin = dir / "bin";
        std::filesystem::remove_all(bin);
        std::filesystem::create_directory(bin);
        for (const char* name : c.on_path) {
            std::string path = (bin / name).string();
            write_all(path, std::string("#!/bin/sh\nprintf 'by ") + name + "' > \"$1\"\n");
            chmod(path.c_str(), 0755);
        }
        path_env path(bin.string());
        std::strcpy(setup_record.editor_name, "spfpc");
        open_topic("old\r\n");
        if (!c.stored) {
            keys.push('x', 45);
            testing::internal::CaptureStderr();
            EXPECT_EQ(help_edit_shown(help_current_setup()), 0);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("The editor \"spfpc\" cannot start"), std::string::npos) << err;
        } else {
            EXPECT_EQ(help_edit_shown(help_current_setup()), 1) << c.stored;
            EXPECT_EQ(text(), c.stored);
        }
        help_close("e");
        remove_file("e.NDX");
    }
}

// The editor gets lines ended by a line feed alone; the carriage returns come back, so a text
// left unchanged is stored byte for byte as it was.
TEST_F(HelpEditing, TheScratchFileHasLinuxLineEndsAndTheTextComesBackUnchanged) {
    editor("cp \"$1\" seen.txt");
    const std::string original = "one\r\n\r\ntwo\tx\r\nlast";
    open_topic(original);
    ASSERT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_EQ(read_all("seen.txt"), "one\n\ntwo\tx\nlast");
    EXPECT_EQ(text(), original);
    help_close("e");
    EXPECT_EQ(stored_text(), original);
}

TEST_F(HelpEditing, TextWithoutFormFeedGoesOutEmpty) {
    editor("test -s \"$1\" && exit 1; printf 'fresh' > \"$1\"");
    open_topic("x");
    std::memset(help_text_buffer(), 'y', HELP_BUFFER_SIZE);
    press({ENTER});  // "No FormFeed in buffer_size"
    EXPECT_EQ(help_edit_shown(help_current_setup()), 1);
    EXPECT_EQ(text(), "fresh");
    help_close("e");
}

TEST_F(HelpEditing, SetupDialogStepsEveryItemAndWraps) {
    help_setup s{20, 60, 10, 4, 6, 15, 15, 1, 8};
    box_style = 2;
    shot placed = screen_when_keys_end([&s] { setup_dialog(s); });
    EXPECT_EQ(placed.ch(14, 49), 0xD5);  // row min(22, 14), column min(64, 49), box style 1
    EXPECT_EQ(placed.ch(14, 79), 0xB8);

    press({SPACE, DOWN, SPACE, ENTER, SPACE, DOWN, SPACE, ESC});
    setup_dialog(s);
    EXPECT_EQ(s.box_style, 0);
    EXPECT_EQ(s.box_attr, 0);
    EXPECT_EQ(s.text_attr, 0);
    EXPECT_EQ(s.tab, 1);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(box_style, 2);

    press({UP, SPACE, END, DOWN, SPACE, HOME, DOWN, SPACE, ESC});
    setup_dialog(s);
    EXPECT_EQ(s.tab, 2);        // Up from the first item is the tab item
    EXPECT_EQ(s.box_style, 1);  // Down from the last item is the first
    EXPECT_EQ(s.box_attr, 1);
    EXPECT_EQ(s.text_attr, 0);
}

}  // namespace
}  // namespace dz
