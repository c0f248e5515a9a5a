#include "runtime/help/view/help_prompts.h"

#include "runtime/help/files/help_file.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"

namespace dz {
namespace {

// The header's box styles are the library's.
static_assert(HELP_HEADER_FIELDS[4].field == &help_setup::box_style && HELP_HEADER_FIELDS[4].hi + 1 == box_style_count);

void tell(const char* text) { pause_message("%s", text); }

bool missing(int16_t kind) { return help_prompt(kind) == KEY_F10; }

void building(bool shown) {
    if (!shown) {
        win_close();
        return;
    }
    win_open(9, 24, 5, 32);
    win_fill(1, 1, 2, 5, 32);
    win_border(3, 2);
    win_puts(3, 4, 6, "Building help index . . . ");
    screen_update();
}

}  // namespace

int16_t help_prompt(int16_t kind) {
    static constexpr const char* texts[] = {
        " ERROR:  Help message not found, F10 to create         Press <CR> to continue",
        " ERROR:  Unable to create help file                    Press <CR> to continue",
    };
    win_open(24, 2, 1, 78);
    win_printf_field(1, 1, 2, 78, "%s", texts[kind == 0 ? 0 : 1]);
    int16_t key;
    do {
        key = get_key();
    } while (key != KEY_ENTER && !(kind == 0 && key == KEY_F10));
    win_close();
    return key;
}

void help_install_prompts() { help_set_asker({tell, missing, building}); }

}  // namespace dz
