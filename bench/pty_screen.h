// A program in a pseudo-terminal of 80x25 whose screen is read through libvterm, for
// timing what a user sees: keys typed as a terminal sends them, a row waited for until it
// shows a text. (The end-to-end tests have the full harness; this is all the bench needs.)
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace dz::bench {

class pty_screen {
public:
    // Runs `program` in `cwd` with `env` added to ours (an empty value removes the variable),
    // with `arg` as its one argument when it is not empty.
    pty_screen(const std::string& program, const std::string& cwd,
               const std::vector<std::pair<std::string, std::string>>& env, const std::string& arg = "");
    ~pty_screen();  // kills the program if it still runs
    pty_screen(const pty_screen&) = delete;
    pty_screen& operator=(const pty_screen&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    void send(std::string_view bytes);
    // Reads output until row (1-based; 0 anywhere) shows text; false after max_ms.
    bool wait_for(int row, std::string_view text, int max_ms);
    // Reads output until none came for quiet_ms.
    void settle(int quiet_ms, int max_ms);
    // The program's exit status, or -1 when it did not end within max_ms.
    int wait_exit(int max_ms);
    std::string row_text(int row) const;  // ASCII, other characters as '?'
    std::string dump() const;

private:
    bool pump(int timeout_ms);
    int pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
};

}  // namespace dz::bench
