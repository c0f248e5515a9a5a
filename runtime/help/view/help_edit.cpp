// Changing a topic: its text through an external editor on a scratch file, and its window
// setup (frame style and colour, text colour, tab width) through a small dialog.
#include "runtime/help/view/help_edit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/entry/field_entry.h"
#include "runtime/help/files/help_file.h"
#include "runtime/platform/files.h"
#include "runtime/platform/programs.h"
#include "runtime/screen/bar_menu.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"

namespace dz {
namespace {

constexpr char FORM_FEED = 0x0C;
constexpr int16_t EDITOR_NAME_MAX = 10;
constexpr const char* HELP_SCRATCH_LOCK = "valdhelp.lck";

constexpr menu_item setup_menu[] = {
    {3, 3, "Style of box     "},
    {4, 3, "Attribute of box "},
    {7, 3, "Display Attribute"},
    {8, 3, "Tab setting      "},
    {3, 5, nullptr},
};
enum : int16_t { ITEM_STYLE, ITEM_BOX_ATTR, ITEM_TEXT_ATTR, ITEM_TAB };

void delete_scratch_files() {
    platform::file_delete(HELP_SCRATCH_TEXT);
    platform::file_delete(HELP_SCRATCH_BACKUP);
}

// The editor command: VISUAL or EDITOR when set (split into words, never through a shell),
// else the editor name of the setup record.
std::vector<std::string> editor_command() {
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            std::vector<std::string> words = platform::split_words(value);
            if (!words.empty()) return words;
        }
    }
    if (setup_record.editor_name[0] == '\0') return {};
    return {std::string(setup_record.editor_name, strnlen(setup_record.editor_name, EDITOR_NAME_MAX))};
}

// The setup record's name is a PC editor ("spfpc") that a Linux machine seldom has: where it
// is not on PATH and the user named none in the environment, the system's own editor is used,
// as Debian's tools do. Nothing found keeps the name, so the error names what was asked for.
std::vector<std::string> with_system_editor(std::vector<std::string> command) {
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(var);
        if (value && *value && !platform::split_words(value).empty()) return command;
    }
    if (command.empty() || !platform::find_on_path(command.front()).empty()) return command;
    for (const char* fallback : {"sensible-editor", "editor"})
        if (!platform::find_on_path(fallback).empty()) return {fallback};
    return command;
}

// The scratch file is a Linux text file: its lines end with a line feed alone, as every
// editor and line tool here expects; the carriage returns come back on read-back.
int16_t write_scratch_file(int32_t n) {
    char* buffer = help_text_buffer();
    if (n < 2) return write_text_file(HELP_SCRATCH_TEXT, n);
    std::string kept(buffer, static_cast<size_t>(n));
    int32_t out = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (buffer[i] == '\r' && i + 1 < n - 1 && buffer[i + 1] == '\n') continue;
        buffer[out++] = buffer[i];
    }
    buffer[out] = FORM_FEED;
    int saved_errno = 0;
    int16_t written = write_text_file(HELP_SCRATCH_TEXT, out + 1);
    if (!written) saved_errno = errno;
    // The buffer is the text the help window shows until the edited one replaces it.
    std::memcpy(buffer, kept.data(), kept.size());
    errno = saved_errno;
    return written;
}

// Help texts end their lines with carriage return and line feed; a Linux editor ends the
// lines it writes with a line feed alone, which the help window would show as one line with
// the line feeds in it. Every lone line feed the editor left gets its carriage return, within
// the text's greatest length.
int16_t with_crlf_lines(int16_t n) {
    char* buffer = help_text_buffer();
    std::string text;
    text.reserve(static_cast<size_t>(n) + 64);
    for (int16_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && (i == 0 || buffer[i - 1] != '\r')) text += '\r';
        text += buffer[i];
    }
    if (text.size() > static_cast<size_t>(HELP_TEXT_MAX)) {
        // A scratch file that was too long on its own has been reported by the read.
        if (n < HELP_TEXT_MAX) pause_message("cannot read more than %d bytes, read truncated", HELP_TEXT_MAX);
        text.resize(HELP_TEXT_MAX);
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = FORM_FEED;
    return static_cast<int16_t>(text.size());
}

int16_t place_scratch_text() { return with_crlf_lines(read_text_file(HELP_SCRATCH_TEXT)); }

// Hand-made headers may hold tab settings above 8; they show as their hex digit.
const char* tab_digit(int16_t tab) {
    static constexpr const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                             "8", "9", "a", "b", "c", "d", "e", "f"};
    return (tab >= 0 && tab < 16) ? digits[tab] : "?";
}

}  // namespace

int32_t find_form_feed() {
    // The whole buffer is searched: a text of the greatest length has its form feed in the
    // buffer's last byte, and must reach the editor like any other.
    const char* buffer = help_text_buffer();
    const void* ff = std::memchr(buffer, FORM_FEED, HELP_BUFFER_SIZE);
    if (!ff) {
        pause_message("No FormFeed in buffer_size");
        return 0;
    }
    return static_cast<int32_t>(static_cast<const char*>(ff) - buffer) + 1;
}

void editor_selection() {
    win_open(9, 30, 7, 20);
    win_border(box_style, 5);
    win_hdivider(3, 1, 5, 20);
    win_puts(2, 2, 2, " Editor Selection ");
    win_puts(5, 3, 1, "Name: ");
    char name[EDIT_MAX + 1] = {};
    std::memcpy(name, setup_record.editor_name, strnlen(setup_record.editor_name, EDITOR_NAME_MAX));
    if (field_entry(5, 9, 2, EDITOR_NAME_MAX, 14, "AA", name, KEY_ESC) == 0) {
        std::memset(setup_record.editor_name, 0, sizeof setup_record.editor_name);
        std::memcpy(setup_record.editor_name, name, strnlen(name, EDITOR_NAME_MAX));
    }
    win_close();
}

int16_t store_edited_text() {
    // An editor that removed the scratch file (or never wrote one) gave nothing back, nor
    // does a symlink someone put in its place (never read): the message is shown and the old
    // text stays, rather than being replaced by an empty one.
    if (!platform::unique_fd(platform::file_open(HELP_SCRATCH_TEXT, platform::open_mode::read_write))) {
        read_text_file(HELP_SCRATCH_TEXT);
        delete_scratch_files();
        return 0;
    }
    int16_t stored = store_topic_text([]() -> int16_t {
        int16_t n = place_scratch_text();
        delete_scratch_files();
        return n;
    });
    return stored;
}

help_edit_outcome help_edit_text() {
    // The scratch files have one name per directory, shared by every program and user there:
    // a second edit would delete or overwrite the first one's file while its editor has it,
    // and one of the two texts would be lost or stored under the other's topic. One edit at a
    // time; the lock is refused at once rather than waited for, since the other user may stay
    // in the editor for long. (Where no lock file can be made, the scratch file cannot be
    // written either, and that is reported below.)
    platform::file_lock edit_lock(HELP_SCRATCH_LOCK, platform::lock_wait::no_wait);
    if (edit_lock.busy()) {
        pause_message("Help text is being edited by another user");
        return {0, false};
    }
    delete_scratch_files();
    std::vector<std::string> command = editor_command();
    if (command.empty()) {
        editor_selection();
        command = editor_command();
        if (command.empty()) return {0, false};
    }
    command = with_system_editor(std::move(command));
    // The text goes out before the screen is handed over, so a failure is reported in a
    // window and the editor never starts on an empty file that would replace the text.
    int32_t n = find_form_feed();
    if (!write_scratch_file(n)) {
        pause_message("Cannot write %s: %s", HELP_SCRATCH_TEXT, std::strerror(errno));
        delete_scratch_files();
        return {0, false};
    }
    screen_suspend();
    command.push_back(HELP_SCRATCH_TEXT);
    errno = 0;
    if (platform::run_program(command) < 0) {
        int err = errno ? errno : ENOENT;
        std::fprintf(stderr,
                     "Error from editor call: %s\n"
                     "The editor \"%s\" cannot start: set VISUAL or EDITOR to the editor to use.\n",
                     std::strerror(err), command.front().c_str());
        wait_key_suspended("Press any key ");
        screen_resume();
        delete_scratch_files();
        return {0, false};
    }
    return {store_edited_text(), true};
}

void setup_dialog(help_setup& setup) {
    status_line("^Arrows^ Select  ^Space^ Toggle  ^Esc^ Exit");
    const int16_t kept_style = box_style;
    win_open(std::min<int16_t>(static_cast<int16_t>(setup.row + 2), 14),
             std::min<int16_t>(static_cast<int16_t>(setup.column + 4), 49), 10, 31);
    win_border(1, 1);

    box_style = setup.box_style;
    draw_box(2, 22, setup.box_attr, 4, 8);
    win_putc(7, 22, setup.text_attr, '*');
    win_printf_field(8, 22, 1, 1, "%s", tab_digit(setup.tab));

    int16_t n = ITEM_STYLE;
    for (;;) {
        menu_draw(setup_menu, n);
        int16_t key = get_key();
        if (key != ' ' && key != KEY_ESC && n == ITEM_TAB)
            win_printf_field(8, 22, 1, 1, "%s", tab_digit(setup.tab));
        switch (key) {
            case KEY_ENTER:
            case KEY_DOWN: ++n; break;
            case KEY_UP: --n; break;
            case KEY_HOME: n = ITEM_STYLE; break;
            case KEY_END: n = ITEM_TAB; break;
            case KEY_ESC:
                win_close();
                box_style = kept_style;
                return;
            case ' ':
                switch (n) {
                    case ITEM_STYLE:
                        if (++box_style >= box_style_count) box_style = 0;
                        setup.box_style = box_style;
                        draw_box(2, 22, setup.box_attr, 4, 8);
                        break;
                    case ITEM_BOX_ATTR:
                        setup.box_attr = static_cast<int16_t>((setup.box_attr + 1) % 16);
                        draw_box(2, 22, setup.box_attr, 4, 8);
                        break;
                    case ITEM_TEXT_ATTR:
                        setup.text_attr = static_cast<int16_t>((setup.text_attr + 1) % 16);
                        win_putc(7, 22, setup.text_attr, '*');
                        break;
                    case ITEM_TAB:
                        setup.tab = static_cast<int16_t>(setup.tab % 8 + 1);
                        win_printf_field(8, 22, 2, 8, "%s", tab_digit(setup.tab));
                        break;
                }
                break;
            default: break;
        }
        if (n == ITEM_TAB || n == -1) win_printf_field(8, 22, 2, 1, "%s", tab_digit(setup.tab));
    }
}

}  // namespace dz
