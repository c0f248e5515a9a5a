#include "runtime/data/access/status.h"

#include <cstddef>

#include "runtime/screen/message.h"

namespace dz {

namespace {

struct status_text {
    int16_t code;
    const char* text;
};

constexpr status_text screen_texts[] = {
    {-1, "I/O ERROR"},
    {-2, "Can't Find File"},
    {-4, "Enter a Value of ESC to Exit"},
    {-5, "Record Does Not Exist"},
    {-6, "Record Exists - Duplicate Key Value"},
    {-7, "Top of File"},
    {-8, "End of File"},
    {-9, "Record Locked by Another User"},
    {-11, "No More Matching Records"},
    {-90, "Enter a Value of ESC to Exit"},
};

constexpr status_text run_texts[] = {
    {-1, "I/O ERROR"},
    {-2, "Can't Find File"},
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
    if (code == -5 || code == -8) return 1;
    if (const char* text = text_of(run_texts, code)) return pause_message("%s", text);
    return pause_message("Report Error %d", code);
}

int16_t batch_status(int16_t code) {
    if (code == 0) return 0;
    if (code == -5 || code == -8) return 1;
    if (const char* text = text_of(run_texts, code)) return pause_message("%s", text);
    return pause_message("Batch Error %d", code);
}

}  // namespace dz
