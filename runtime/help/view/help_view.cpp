// The help window: a help request from F1, the scrolling view of a topic's text, resizing
// and moving the window, and its options menu.
#include "runtime/help/view/help_view.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/help/view/help_edit.h"
#include "runtime/help/files/help_file.h"
#include "runtime/help/files/help_installed.h"
#include "runtime/help/view/help_prompts.h"
#include "runtime/platform/programs.h"
#include "runtime/screen/bar_menu.h"
#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"

namespace dz {
namespace {

constexpr char FORM_FEED = 0x0C;
constexpr int16_t LINE_SIZE = 132;
constexpr int16_t FILE_NAME_MAX = 59;
constexpr int16_t BASE_NAME_MAX = 15;

constexpr const char* VIEW_STATUS = "^Arrows^,^PgUp^,^PgDn^ Scroll text   ^F2^ Options   ^Esc^ Exit";
constexpr const char* END_MARKER = "*** End of Help ***";

// clang-format off
constexpr menu_item options_menu[] = {
    {2, 2, "Resize window"},
    {3, 2, "Move window  "},
    {4, 2, "Edit text    "},
    {5, 2, "Change setup "},
    {6, 2, "Save setup   "},
    {3, 5, nullptr},
};
// clang-format on
enum : int16_t { OPT_RESIZE, OPT_MOVE, OPT_EDIT, OPT_SETUP, OPT_SAVE };

struct help_viewer_state {
    char file_name[FILE_NAME_MAX + 1] = "";
    int16_t top_line = 1;
    int16_t h_offset = 0;
    int16_t end_marker = 0;
    placement_record placement{};
    // A request is running: the help files and the one text buffer are in use.
    bool busy = false;
};

help_viewer_state view;

void cut_at_dot(char* name) {
    if (char* dot = std::strchr(name, '.')) *dot = '\0';
}

// The text of one window row: the line with the horizontal offset skipped and cut to the
// text width.
void shown_part(const char* line, int16_t h_offset, int16_t width, char* out) {
    size_t len = std::strlen(line);
    size_t skip = std::min<size_t>(len, static_cast<size_t>(std::max<int16_t>(h_offset, 0)));
    size_t keep = std::min<size_t>(len - skip, static_cast<size_t>(std::max<int16_t>(width, 0)));
    std::memcpy(out, line + skip, keep);
    out[keep] = '\0';
}

}  // namespace

void help_set_file(const char*, const char* file_name) {
    std::strncpy(view.file_name, file_name ? file_name : "", FILE_NAME_MAX);
    view.file_name[FILE_NAME_MAX] = '\0';
    cut_at_dot(view.file_name);
    // Installed beside the programs: <prefix>/bin and <prefix>/share/dialzone; the build
    // tree keeps its own pairs the same way (bin/ and share/dialzone/).
    std::string dir = platform::executable_dir();
    help_set_installed_dir(dir.empty() ? "" : (dir + "/../share/dialzone").c_str());
    help_install_viewer(help_show_topic);
    help_install_prompts();
}

void help_show_topic(int16_t topic) {
    // F1 inside the help window (the editor name's field) would reopen the files and reuse
    // the one text buffer under the running request; it is not offered there.
    if (view.file_name[0] == '\0' || topic == 0 || view.busy) return;
    view.busy = true;
    int16_t shape = cursor_shape(0);
    help_request(view.file_name, topic);
    cursor_shape(shape);
    view.busy = false;
}

int16_t help_request(const char* file_name, int16_t topic) {
    if (topic == 0) return 0;
    help_set_current_topic(topic);
    char base[BASE_NAME_MAX + 1];
    std::strncpy(base, file_name, BASE_NAME_MAX);
    base[BASE_NAME_MAX] = '\0';
    cut_at_dot(base);

    if (!help_open(base, topic)) return 0;
    if (!read_entry(topic)) {
        if (help_prompt(0) != KEY_F10 || !add_empty_topics(topic) || !read_entry(topic)) {
            (void)help_close(base);  // a failed compaction says so itself
            return 0;
        }
    }
    if (!read_hdr(help_current_entry()) || !read_help(help_current_entry())) {
        (void)help_close(base);
        return 0;
    }
    help_view(help_current_setup());
    (void)help_close(base);
    return 1;
}

void help_window_open(help_setup& setup) {
    view.placement = placement_record{};
    win_open_placed(setup.row, setup.column, setup.height, setup.width, &view.placement);
    win_border(setup.box_style, setup.box_attr);
}

const char* help_next_line(const char* text, char* buffer, int16_t size) {
    int16_t n = 0;
    while (n < size - 1 && *text != '\r' && *text != FORM_FEED) buffer[n++] = *text++;
    buffer[n] = '\0';
    if (*text == '\r') {
        ++text;
        if (*text == '\n') ++text;
    }
    return text;
}

void put_tabbed(int16_t row, int16_t column, int16_t attr, int16_t width, const char* text, int16_t tab) {
    // Only a hand-made header holds a tab setting of 0: it stops at every column.
    if (tab < 1) tab = 1;
    int16_t used = 0;
    for (; used < width && *text; ++text) {
        if (*text == '\t') {
            do {
                win_putc(row, static_cast<int16_t>(column + used), attr, ' ');
                ++used;
            } while (used % tab != 0 && used < width);
        } else {
            win_putc(row, static_cast<int16_t>(column + used), attr, static_cast<uint8_t>(*text));
            ++used;
        }
    }
    if (used < width)
        win_hline(row, static_cast<int16_t>(column + used), attr, static_cast<int16_t>(width - used), ' ');
}

int32_t count_lines(const char* text, int32_t n) {
    int32_t lines = 0;
    for (int32_t i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == FORM_FEED) ++lines;
    return lines;
}

void help_draw(help_setup& setup) {
    char line[LINE_SIZE] = "";
    char part[LINE_SIZE];
    const int16_t text_width = static_cast<int16_t>(setup.width - 2);
    const char* p = help_text_buffer();
    for (int16_t i = 0; i < view.top_line; ++i) p = help_next_line(p, line, LINE_SIZE);
    for (int16_t row = 2; row <= setup.height - 1; ++row) {
        shown_part(line, view.h_offset, text_width, part);
        put_tabbed(row, 2, setup.text_attr, text_width, part, setup.tab);
        p = help_next_line(p, line, LINE_SIZE);
    }
    if (view.end_marker) {
        shown_part(END_MARKER, 0, text_width, part);
        put_tabbed(static_cast<int16_t>(setup.height - 1), 2, setup.text_attr, text_width, part, setup.tab);
        view.end_marker = 0;
    }
}

void help_view(help_setup& setup) {
    int32_t n = 0;
    int16_t rows = 0, last_top = 1, max_offset = 0;
    auto measure = [&] {
        n = count_lines(help_text_buffer(), help_current_entry().length);
        rows = static_cast<int16_t>(setup.height - 2);
        last_top = static_cast<int16_t>(n > rows ? std::min<int32_t>(n - rows + 1, 32767) : 1);
        max_offset = static_cast<int16_t>(LINE_SIZE - setup.width);
    };
    measure();
    help_window_open(setup);
    view.top_line = 1;
    view.h_offset = 0;
    status_line(VIEW_STATUS);
    help_draw(setup);
    click_map clicks;
    clicks.wheel(KEY_UP, KEY_DOWN);  // a notch of the wheel scrolls one line
    for (;;) {
        int16_t key = get_key(clicks);
        int top = view.top_line;
        switch (key) {
            case KEY_ESC: win_close(); return;
            case KEY_F2:
                help_options(setup);
                status_line(VIEW_STATUS);
                measure();
                // A taller or wider window may leave the old position past the new limits.
                top = std::min<int>(top, last_top);
                view.h_offset = std::min(view.h_offset, max_offset);
                win_border(setup.box_style, setup.box_attr);
                break;
            case KEY_LEFT:
                if (view.h_offset > 0) --view.h_offset;
                break;
            case KEY_RIGHT:
                if (view.h_offset < max_offset) ++view.h_offset;
                break;
            case KEY_UP: top = std::max(top - 1, 1); break;
            case KEY_DOWN: top = std::min(top + 1, static_cast<int>(last_top)); break;
            case KEY_HOME:
                top = 1;
                view.h_offset = 0;
                break;
            case KEY_END:
                top = last_top;
                view.h_offset = 0;
                break;
            case KEY_PGUP: top = std::max(top - (rows - 1), 1); break;
            case KEY_PGDN: top = std::min(top + (rows - 1), static_cast<int>(last_top)); break;
            default: continue;
        }
        view.top_line = static_cast<int16_t>(top);
        if (view.top_line == last_top && help_text_buffer()[0] != FORM_FEED) view.end_marker = 1;
        help_draw(setup);
    }
}

void help_resize(help_setup& setup) {
    const int16_t kept_width = setup.width, kept_height = setup.height;
    const int16_t max_width = static_cast<int16_t>(81 - setup.column);
    const int16_t max_height = static_cast<int16_t>(24 - setup.row);
    constexpr const char* status = "^Arrows^ Resize  ^Enter^ Accept  ^Esc^ Abort";
    status_line(status);
    for (bool first = true;; first = false) {
        int16_t key = get_key();
        if (key == KEY_ENTER) return;
        if (key == KEY_ESC) {
            if (first) return;
            setup.width = kept_width;
            setup.height = kept_height;
            win_close();
            help_window_open(setup);
            help_draw(setup);
            return;
        }
        if (key == KEY_LEFT && setup.width > 10) --setup.width;
        if (key == KEY_RIGHT && setup.width < max_width) ++setup.width;
        if (key == KEY_UP && setup.height > 4) --setup.height;
        if (key == KEY_DOWN && setup.height < max_height) ++setup.height;
        win_close();
        help_window_open(setup);
        status_line(status);
        help_draw(setup);
    }
}

void help_move(help_setup& setup) {
    const int16_t kept_row = setup.row, kept_column = setup.column;
    const int16_t max_column = static_cast<int16_t>(81 - setup.width);
    const int16_t max_row = static_cast<int16_t>(24 - setup.height);
    status_line("^Arrows^ Move  ^Enter^ Accept  ^Esc^ Abort");
    for (;;) {
        int16_t key = get_key();
        int16_t dr = 0, dc = 0;
        switch (key) {
            case KEY_ENTER: return;
            case KEY_ESC:
                win_move(static_cast<int16_t>(kept_row - setup.row),
                         static_cast<int16_t>(kept_column - setup.column));
                setup.row = kept_row;
                setup.column = kept_column;
                help_draw(setup);
                return;
            case KEY_LEFT: dc = -1; break;
            case KEY_RIGHT: dc = 1; break;
            case KEY_UP: dr = -1; break;
            case KEY_DOWN: dr = 1; break;
            default: continue;
        }
        int16_t row = static_cast<int16_t>(setup.row + dr);
        int16_t column = static_cast<int16_t>(setup.column + dc);
        if (row < 1 || row > max_row || column < 1 || column > max_column) continue;
        setup.row = row;
        setup.column = column;
        win_move(dr, dc);
        help_draw(setup);
    }
}

int16_t help_edit_shown(help_setup& setup) {
    const help_edit_outcome edit = help_edit_text();
    if (edit.editor_ran) {
        help_draw(setup);
        screen_resume();
    }
    return edit.stored;
}

void help_options(help_setup& setup) {
    int16_t current = OPT_EDIT;
    bool menu_open = false;
    for (;;) {
        if (!menu_open) {
            win_open(std::min<int16_t>(static_cast<int16_t>(setup.row + 1), 17),
                     std::min<int16_t>(static_cast<int16_t>(setup.column + 2), 65), 7, 15);
            win_border(0, 1);
            menu_open = true;
        }
        int16_t choice = menu_select(options_menu, current, 0);
        if (choice >= 0) current = choice;
        switch (choice) {
            case OPT_RESIZE:
                win_close();
                menu_open = false;
                help_resize(setup);
                current = OPT_MOVE;
                break;
            case OPT_MOVE:
                win_close();
                menu_open = false;
                help_move(setup);
                current = OPT_RESIZE;
                break;
            case OPT_EDIT:
                win_close();
                help_edit_shown(setup);
                return;
            case OPT_SETUP:
                setup_dialog(setup);
                current = OPT_SAVE;
                break;
            case OPT_SAVE:
                store_topic_header();
                win_close();
                return;
            default: win_close(); return;
        }
    }
}

void help_view_reset() { view = help_viewer_state{}; }

}  // namespace dz
