// The plain-text form of a program's help texts, compiled into the help pair the viewer
// reads. One source per program; a person edits it, the build turns it into .HLP and .NDX.
//
//   @# a comment line
//   @topic 25 row=5 height=16       settings that differ from the default window
//   Text lines as they show in the window; a line starting with "@" is written "@@".
//
// Topics come in rising order; the numbers skipped get the empty block F10 would make, since
// topics are numbered by block order. Settings: row, column, width, height, box_style,
// box_attr, text_attr, flag, tab, each in its header range, the window within rows 1-23 and
// columns 1-80. Text is printable ASCII and tabs; it fits its window: every line within the
// text width (width - 2), and its lines within height - 3 rows (the form feed that ends a
// text takes a row of its own). Blank lines at a topic's end are dropped.
#pragma once
#include <string>
#include <string_view>

namespace dz {

struct help_pair_bytes {
    std::string text;   // the .HLP file
    std::string index;  // the .NDX file
};

struct help_source_error {
    int line = 0;  // 1-based line of the source
    std::string message;
};

// true with the pair's bytes, or false with the first fault found.
bool help_compile(std::string_view source, help_pair_bytes& pair, help_source_error& error);

}  // namespace dz
