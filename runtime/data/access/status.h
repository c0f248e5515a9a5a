// Messages for layer result codes: show_status for interactive screens, report_status
// and batch_status for report and batch runs. Each waits for Enter through pause_message.
#pragma once
#include <cstdint>

namespace dz {

// 0 for code 0 (nothing shown); otherwise pause_message's (non-zero) result.
int16_t show_status(int16_t code);
// 0 for code 0; 1 without a message for -5 and -8; otherwise pause_message's result.
int16_t report_status(int16_t code);
int16_t batch_status(int16_t code);

}  // namespace dz
