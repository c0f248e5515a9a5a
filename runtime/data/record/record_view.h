// A data file's records as SQL reporting tools read them, for an engine that speaks SQL: a
// read-only view of the records with one column per field, and one of the history with
// each field before and after the change. Texts are stored in the PC code page (CP437) and
// read in the database's own encoding; integers are 16-bit, low byte first.
#pragma once
#include <cstdint>
#include <vector>

namespace dz {

struct view_column {
    const char* name;
    bool integer;      // a 16-bit signed integer, else zero-padded text
    int16_t position;  // in the record, from 0
    int16_t length;
};

struct record_view {
    const char* records;  // the records view's name
    const char* history;  // the history view's name
    std::vector<view_column> columns;
};

}  // namespace dz
