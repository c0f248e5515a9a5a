#include "runtime/data/access/status.h"

#include <cstddef>

#include "runtime/data/access/db.h"
#include "runtime/screen/message.h"

namespace dz {

namespace {

struct status_text {
    int16_t code;
    const char* text;
};

constexpr status_text screen_texts[] = {
    {DB_REPORTED, "I/O ERROR"},
    {DB_NOT_FOUND, "Can't Find File"},
    {DB_DIFF_KEY, "Enter a Value of ESC to Exit"},
    {DB_NO_KEY, "Record Does Not Exist"},
    {DB_DUPLICATE, "Record Exists - Duplicate Key Value"},
    {DB_TOP, "Top of File"},
    {DB_END, "End of File"},
    {DB_LOCKED, "Record Locked by Another User"},
    {DB_NO_MORE, "No More Matching Records"},
    {DB_ENTER_VALUE, "Enter a Value of ESC to Exit"},
};

constexpr status_text run_texts[] = {
    {DB_REPORTED, "I/O ERROR"},
    {DB_NOT_FOUND, "Can't Find File"},
};

template <std::size_t N>
const char* text_of(const status_text (&table)[N], int16_t code) {
    for (const auto& t : table)
        if (t.code == code) return t.text;
    return nullptr;
}

}  // namespace

int16_t show_status(int16_t code) {
    if (code == 0) return 0;
    if (const char* text = text_of(screen_texts, code)) return pause_message("%s", text);
    return pause_message("Screen Error %d", code);
}

int16_t report_status(int16_t code) {
    if (code == 0) return 0;
    if (code == DB_NO_KEY || code == DB_END) return 1;
    if (const char* text = text_of(run_texts, code)) return pause_message("%s", text);
    return pause_message("Report Error %d", code);
}

int16_t batch_status(int16_t code) {
    if (code == 0) return 0;
    if (code == DB_NO_KEY || code == DB_END) return 1;
    if (const char* text = text_of(run_texts, code)) return pause_message("%s", text);
    return pause_message("Batch Error %d", code);
}

}  // namespace dz
