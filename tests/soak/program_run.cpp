#include "tests/soak/program_run.h"

#include <atomic>
#include <thread>

#include "tests/e2e/harness.h"

namespace dz::soak {

namespace {

using e2e::session;

bool left_alternate_screen(const std::string& out) {
    const size_t enter = out.rfind("\x1b[?1049h"), leave = out.rfind("\x1b[?1049l");
    return leave != std::string::npos && (enter == std::string::npos || leave > enter);
}

bool cursor_shown(const std::string& out) {
    const size_t hide = out.rfind("\x1b[?25l"), show = out.rfind("\x1b[?25h");
    return hide == std::string::npos || (show != std::string::npos && show > hide);
}

// A one-line message on row 24 that waits for Enter.
bool waits_for_enter(const session& s) {
    const std::string row = s.row_text(24);
    return row.find("CR to Continue") != std::string::npos ||
           row.find("Press <CR> to continue") != std::string::npos;
}

// Answers the messages the last key brought; false when they do not stop.
bool answer_messages(session& s, run_result& r) {
    int here = 0;
    s.settle(60, 3000);
    while (s.running() && waits_for_enter(s)) {
        if (++here > 400) return false;
        s.press(e2e::keys::ENTER, 40);
        ++r.prompts;
    }
    if (here > r.most_prompts) r.most_prompts = here;
    return true;
}

// An Esc alone is told from the start of a key's sequence by the time after it: what is
// sent next waits until the program has surely read it alone.
void send_key(session& s, const std::string& key) {
    s.send(key);
    if (key == e2e::keys::ESC) s.settle(250, 3000);
}

}  // namespace

run_result run_program(const options& opt, const std::string& program, const std::string& dir,
                       const std::vector<std::string>& steps) {
    run_result r;
    session::options so;
    so.program = opt.bin_dir + "/" + program;
    so.cwd = dir;
    session s(so);
    if (!s.started()) {
        r.problems.push_back("did not start");
        return r;
    }
    s.settle(100, 5000);
    bool storm = !answer_messages(s, r);
    for (const auto& key : steps) {
        if (storm || !s.running()) break;
        send_key(s, key);
        storm = !answer_messages(s, r);
    }
    for (int i = 0; i < 20 && !storm && s.running(); ++i) {
        send_key(s, e2e::keys::ESC);
        storm = !answer_messages(s, r);
    }
    r.status = s.wait_exit(5000);
    // The last bytes may still be on their way through the pseudo-terminal when the exit is seen.
    s.settle(100, 1000);
    const std::string& out = s.output();
    if (storm) r.problems.push_back("a message came back after 400 Enters for one key");
    if (r.most_prompts > PROMPTS_PER_KEY)
        r.problems.push_back(std::to_string(r.most_prompts) + " messages for one key");
    if (out.find("Sanitizer") != std::string::npos || out.find("runtime error:") != std::string::npos) {
        const size_t at = out.find("ERROR: ");
        r.problems.push_back("sanitizer report: " + out.substr(at == std::string::npos ? 0 : at, 200));
    }
    if (r.status < 0)
        r.problems.push_back("did not end (killed)");
    else if (r.status >= 128)
        r.problems.push_back("died of signal " + std::to_string(r.status - 128));
    else if (!left_alternate_screen(out) || s.terminal_raw() || !cursor_shown(out))
        r.problems.push_back(std::string("the terminal was not restored:") +
                             (left_alternate_screen(out) ? "" : " still on the alternate screen") +
                             (s.terminal_raw() ? " still raw" : "") + (cursor_shown(out) ? "" : " cursor hidden"));
    if (!r.problems.empty()) r.problems.back() += "\n" + s.dump();
    return r;
}

}  // namespace dz::soak

namespace dz::soak {

void in_parallel(size_t n, int threads, const std::function<void(size_t)>& job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < n;) job(i);
        });
    for (auto& t : pool) t.join();
}

}  // namespace dz::soak
