// SCAFFOLD: replaced by the real terminal backend.
#include <cstdlib>
#include "runtime/platform/terminal.h"
namespace dz::platform {
display* make_terminal_display() { std::abort(); }
key_source* make_terminal_keys() { std::abort(); }
void restore_terminal() {}
}  // namespace dz::platform
