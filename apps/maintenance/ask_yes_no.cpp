#include <cstdarg>
#include <cstdio>

#include "apps/maintenance/edit.h"
#include "runtime/entry/field_entry.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

constexpr int16_t PROMPT_ATTR = 2;
constexpr int16_t TEXT_COL = 3;
// The question and the three cells of the answer stay on the 80-column row.
constexpr int16_t TEXT_MAX = 80 - TEXT_COL + 1 - 3;

}  // namespace

int16_t ask_yes_no(int16_t help_topic, const char* format, ...) {
    win_open(24, 1, 1, 80);
    win_hline(1, 1, PROMPT_ATTR, 80, ' ');

    char text[TEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const auto length = static_cast<int16_t>(n < 0 ? 0 : (n > TEXT_MAX ? TEXT_MAX : n));
    win_put_n(1, TEXT_COL, PROMPT_ATTR, length, text);

    const int16_t answer = yes_no_field(1, static_cast<int16_t>(TEXT_COL + length), PROMPT_ATTR, help_topic, 1);
    win_close();
    return answer;
}

}  // namespace dz
