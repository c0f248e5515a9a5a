// DZVIEW: one key selection, one search value typed into the first row of the title
// screen's table, every matching record read into a doubly linked list, and the list
// paged and jumped through fifteen rows at a time.
#pragma once
#include <cstdint>

namespace dz {

// One loaded record; allocated with mem_alloc, freed with free.
struct browse_node {
    int16_t ac;
    char state[3];
    char majorcity[16];
    browse_node* prev;
    browse_node* next;
};

// The three list positions of one browse.
struct browse_list {
    browse_node* current = nullptr;  // the highlighted record
    browse_node* top = nullptr;      // the record on list row 1
    int16_t row = 0;                 // the current row, 0..14
};

constexpr int16_t LIST_ROWS = 15;

// The slot of DZFILE (negative: not open).
extern int16_t view_slot;
// The record buffer: search value and read buffer.
extern uint8_t view_record[20];

void view_open_files();
void view_close_files();

// 0 after Enter or Esc in the list, -99 when the key selection or the search value was
// escaped, show_status's result after a failed first read.
int16_t view_browse();
// 0 when at least one record was loaded, -99 when escaped, else the failed read's result.
int16_t view_load(browse_list& list);
// Each program has its own search-value entry, so the name is the program's: one binary
// linking both never mixes them up.
namespace inquiry {
int16_t enter_search_value(int16_t key);
}

// Links a node for the record after the current one and makes it current; false (and
// nothing linked) when no memory was left.
bool list_append(browse_list& list, const uint8_t* record);
// The nearest node after (then before) node whose area code begins with the key's low
// byte; node itself when none does.
browse_node* list_find_digit(int16_t key, browse_node* node);
// Frees every node; the current node is then none.
void list_free(browse_list& list);

void page_draw(const browse_node* top, int16_t highlight_row);
void row_draw(const browse_node* node, int16_t row, int16_t attr);
void row_blank(int16_t row);

}  // namespace dz
