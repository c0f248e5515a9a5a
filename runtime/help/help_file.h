// The per-program help text file (".HLP", topic blocks with a 40-byte window header) and its
// index (".NDX", 6-byte records): opening the pair, reading and storing a topic, the index
// kept and compacted, and the state of the current help request.
#pragma once
#include <cstdint>

namespace dz {

// The help window's settings as stored in a topic header, in header order.
struct help_setup {
    int16_t row;        // top left corner, 1..20
    int16_t column;     // 1..71
    int16_t width;      // frame included, 10..80
    int16_t height;     // frame included, 4..23
    int16_t box_style;  // 0..6
    int16_t box_attr;   // attribute index of the frame
    int16_t text_attr;  // attribute index of the text
    int16_t flag;       // stored and read back, otherwise unused
    int16_t tab;        // columns between tab stops, 1..8
};

inline constexpr help_setup HELP_SETUP_DEFAULT = {12, 1, 80, 12, 0, 1, 1, 0, 4};

// One index record: where a topic's block starts and how long its text is (form feed
// included, header not). The record holds the length in 16 bits; held here wider so a
// full 32767-byte text with its form feed (32768) still fits.
struct help_entry {
    uint32_t offset;
    int32_t length;
};

inline constexpr int32_t HELP_BUFFER_SIZE = 32768;  // text buffer, form feed included
inline constexpr int32_t HELP_TEXT_MAX = 32767;     // text bytes before the form feed
inline constexpr int16_t HELP_HEADER_SIZE = 40;
inline constexpr int16_t HELP_INDEX_RECORD = 6;
inline constexpr int16_t HELP_COMPACT_LIMIT = 40;

// Help files and index: 1 success, 0 failure unless said otherwise.

// Size of an open file; -1 after "fsize() : Error getting status on index file".
int32_t fsize(int16_t handle);

void hex_put(int16_t value, char* field, int16_t width);
int16_t hex_get(const char* field, int16_t width);
// The 40 header bytes of a setup: the nine fields in their digits, the filler '0'.
void help_encode_header(const help_setup& setup, char* header);

[[nodiscard]] int16_t read_hdr(const help_entry& entry);
int16_t write_hdr(const help_entry& entry);
[[nodiscard]] int16_t read_help(help_entry& entry);
int16_t write_help(const help_entry& entry);
[[nodiscard]] int16_t read_entry(int16_t n);  // 0, silently, when the index does not hold topic n
int16_t write_entry(int16_t n);
[[nodiscard]] int16_t read_index_header();
int16_t write_index_header();
int16_t index_count();  // topics in the index, -1 when its size is unknown

[[nodiscard]] int16_t help_open(const char* base_name, int16_t topic);
[[nodiscard]] int16_t help_close(const char* base_name);
[[nodiscard]] int16_t build_index();  // 0 after a failed read of the help text file (said)
[[nodiscard]] int16_t add_empty_topics(int16_t n);

// Stores a new text for the current topic as a fresh block at the end of the help text file.
// place_text puts the text in the help text buffer (no form feed) and returns its length.
// The index entry is repointed only after header and text are written.
int16_t store_topic_text(int16_t (*place_text)());

// "Save setup": writes the current setup over the current topic's header, in place.
int16_t store_topic_header();

// The one-line prompt over screen row 24 for missing help (kind 0: Enter or F10) or a help
// file that cannot be created (kind 1: Enter). Returns the key that ended it.
int16_t help_prompt(int16_t kind);

// Scratch text file to and from the help text buffer. read_text_file returns the bytes read
// (form feed placed after them, not counted); write_text_file writes the first n - 1 bytes
// and returns 1 when the file could be opened and written in full.
int16_t read_text_file(const char* name);
int16_t write_text_file(const char* name, int32_t n);

// True while the open pair is the installed one.
bool help_pair_installed();

// State of the current request, for the viewer, the editing and tests.

help_setup& help_current_setup();
help_entry& help_current_entry();
char* help_text_buffer();      // HELP_BUFFER_SIZE bytes, always closed by a form feed
int16_t help_compact_count();  // dead bytes counted towards compaction
void help_set_compact_count(int16_t count);
int16_t help_current_topic();
void help_set_current_topic(int16_t topic);
int16_t help_text_handle();  // -1 while closed
int16_t help_index_handle();

// Closes a pair left open and forgets the request's state (setup, entry, count, topic, text).
// A fresh start, as at program start, for a process that runs many (tests).
void help_files_reset();

}  // namespace dz
