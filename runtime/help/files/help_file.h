// The per-program help text file (".HLP", topic blocks with a 40-byte window header) and its
// index (".NDX", 6-byte records): opening the pair, reading and storing a topic, the index
// kept and compacted, and the state of the current help request.
#pragma once
#include <cstdint>

#include "runtime/help/format/help_format.h"

namespace dz {

// Help files and index: 1 success, 0 failure unless said otherwise.

// Size of an open file; -1 after "fsize() : Error getting status on index file".
int32_t fsize(int16_t handle);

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

// How this layer speaks to the user: the viewer installs it (help_install_prompts), so the
// layer opens no window and reads no key itself. Without one nothing is said and a missing
// pair or topic is not created.
struct help_asker {
    void (*tell)(const char* text);      // a failure, said and waited on
    bool (*missing)(int16_t kind);       // kind 0: help not found, true to create it (F10);
                                         // kind 1: the help file cannot be created (told)
    void (*building)(bool shown);        // the notice while the index is rebuilt: shown, then taken away
};
void help_set_asker(const help_asker& asker);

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
