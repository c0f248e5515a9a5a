// Context help as the programs call it (help_set_file, help_show_topic, help_request) and the
// help window that shows a topic: drawing, scrolling, moving and resizing it.
#pragma once
#include <cstdint>

#include "runtime/help/files/help_file.h"

namespace dz {

// Names the program's help file ("dzview.hlp" gives base name "dzview") and installs the
// help viewer behind help_show (runtime/screen/help_hook.h). The first argument is unused.
void help_set_file(const char* unused, const char* file_name);

// The viewer installed by help_set_file: hides the cursor, runs help_request for the
// program's help file, restores the cursor. Nothing for topic 0 or with no file set.
void help_show_topic(int16_t topic);

// One help request: open the pair, find (or create on F10) the topic, show it, close.
// 1 when the topic was shown, else 0.
int16_t help_request(const char* file_name, int16_t topic);

// The help window.

void help_window_open(help_setup& setup);
void help_draw(help_setup& setup);
void help_view(help_setup& setup);
void help_resize(help_setup& setup);
void help_move(help_setup& setup);
void help_options(help_setup& setup);
// Edits the current topic's text (help_edit_text) and shows the window again: 1 when a new
// text was stored.
int16_t help_edit_shown(help_setup& setup);

// Copies one display line (at most size - 1 characters) into buffer, zero-terminated, and
// returns the position of the next line. Stops before a form feed.
const char* help_next_line(const char* text, char* buffer, int16_t size);
void put_tabbed(int16_t row, int16_t column, int16_t attr, int16_t width, const char* text, int16_t tab);
int32_t count_lines(const char* text, int32_t n);

// Forgets the help file named, the window's place and scroll position, and a request in
// progress. A fresh start, as at program start, for a process that runs many (tests).
void help_view_reset();

}  // namespace dz
