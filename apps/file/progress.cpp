#include "apps/file/progress.h"

#include <chrono>

namespace dz {

namespace {
constexpr int BAR_WIDTH = 40;
constexpr int LINE_WIDTH = 79;
}  // namespace

std::string progress_text(uint64_t done, uint64_t total, long rows) {
    char line[LINE_WIDTH + 1];
    if (total == 0) {
        std::snprintf(line, sizeof line, "Importing ... %ld rows", rows);
        return line;
    }
    if (done > total) done = total;
    const int filled = static_cast<int>(done * BAR_WIDTH / total);
    const int percent = static_cast<int>(done * 100 / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
    std::snprintf(line, sizeof line, "Importing [%s] %3d%%  %ld rows", bar.c_str(), percent, rows);
    return line;
}

progress_bar::progress_bar(std::FILE* to, bool enabled, uint64_t total, clock now)
    : to_(to), enabled_(enabled), total_(total), now_(now), start_(now()) {}

void progress_bar::update(uint64_t done, long rows) {
    if (!enabled_) return;
    const int64_t t = now_();
    if (t - start_ < SHOW_AFTER_MS) return;
    if (shown_ && t - drawn_at_ < REDRAW_MS) return;
    std::fprintf(to_, "\r%s", progress_text(done, total_, rows).c_str());
    std::fflush(to_);
    drawn_at_ = t;
    shown_ = true;
}

void progress_bar::clear() {
    if (!shown_) return;
    std::fprintf(to_, "\r%*s\r", LINE_WIDTH, "");
    std::fflush(to_);
    shown_ = false;
}

int64_t progress_bar::steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace dz
