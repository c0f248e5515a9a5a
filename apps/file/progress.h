// The import's progress bar on a terminal: it appears once the run has taken more than a
// moment, is redrawn at most ten times a second on one line, and is wiped before any
// other message and at the end. Time comes from the caller's clock.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace dz {

// One line of at most 79 columns: a bar and the percentage when the total is known,
// always the rows read.
std::string progress_text(uint64_t done, uint64_t total, long rows);

class progress_bar {
public:
    using clock = int64_t (*)();  // milliseconds, any origin

    static constexpr int64_t SHOW_AFTER_MS = 500;
    static constexpr int64_t REDRAW_MS = 100;

    // Draws nothing unless enabled; total 0 when the input's size is not known.
    progress_bar(std::FILE* to, bool enabled, uint64_t total, clock now);
    ~progress_bar() { clear(); }
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    void update(uint64_t done, long rows);
    // Wipes the bar, if shown; the next update draws it again.
    void clear();

    // The milliseconds of a steady clock.
    static int64_t steady_ms();

private:
    std::FILE* to_;
    bool enabled_;
    uint64_t total_;
    clock now_;
    int64_t start_;
    int64_t drawn_at_ = 0;
    bool shown_ = false;
};

}  // namespace dz
