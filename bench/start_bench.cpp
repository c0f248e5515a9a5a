// What a user waits for before DZVIEW shows its first screen, against less on the same
// machine in the same run: ms from the start in a pseudo-terminal to the first screen
// (dzview: the key selection over the sample registry; less: a file's first line), the
// median of RUNS starts each, interleaved; and dzview's resident memory while it shows that
// screen. Each goal is printed as met or not met; the exit status is 1 when one is not met.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_screen.h"
#include "tests/toolkit/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int RUNS = 31;

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ms to the screen showing `text`, or -1; `rss_kb` set to the program's resident memory
// then when asked for.
double start_ms(const std::string& program, const std::string& arg, const std::string& dir, const char* text,
                long* rss_kb) {
    const auto start = clock_type::now();
    dz::bench::pty_screen s(program, dir, {{"DZ_SERVER", ""}}, arg);
    if (!s.wait_for(0, text, 10000)) {
        std::fprintf(stderr, "%s did not show \"%s\":\n%s\n", program.c_str(), text, s.dump().c_str());
        return -1;
    }
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (rss_kb) {
        std::ifstream status("/proc/" + std::to_string(s.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) *rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    s.send(program.find("less") != std::string::npos ? "q" : "\x1b");
    s.wait_exit(5000);
    return ms;
}

std::string on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

}  // namespace

// start_bench [DZVIEW]: another build's dzview may be measured in its place.
int main(int argc, char** argv) {
    dz::test::temp_dir dir("dz_start_bench");
    const std::string dzview = argc > 1 ? argv[1] : DZ_BIN_DIR "/dzview";
    const std::string import = "cd '" + dir.path() + "' && " DZ_BIN_DIR "/dzfile import " DZ_SAMPLE_CSV " 2>/dev/null";
    if (std::system(import.c_str()) != 0) {
        std::fprintf(stderr, "start_bench: the sample registry could not be imported\n");
        return 1;
    }
    const std::string text_file = dir.path() + "/notes.txt";
    {
        std::ofstream out(text_file);
        out << "DIALZONE START BENCH\n";
        for (int i = 0; i < 200; ++i) out << "line " << i << "\n";
    }
    const std::string less = on_path("less");

    std::vector<double> view_ms, less_ms;
    std::vector<long> rss;
    for (int i = 0; i < RUNS; ++i) {
        long kb = -1;
        if (const double ms = start_ms(dzview, "", dir.path(), "Key Selection", &kb); ms >= 0) {
            view_ms.push_back(ms);
            rss.push_back(kb);
        }
        if (!less.empty())
            if (const double ms = start_ms(less, text_file, dir.path(), "DIALZONE START BENCH", nullptr); ms >= 0)
                less_ms.push_back(ms);
    }
    const double view = median(view_ms), pager = median(less_ms);
    std::vector<double> rss_mb;
    for (long kb : rss)
        if (kb > 0) rss_mb.push_back(static_cast<double>(kb) / 1024.0);
    const double memory = median(rss_mb);

    std::printf("start-up in a pseudo-terminal, median of %d (ms)\n", RUNS);
    std::printf("  dzview to its key selection     %8.2f\n", view);
    std::printf("  less to a file's first line     %8.2f%s\n", pager, less.empty() ? "  (less not found)" : "");
    std::printf("  dzview resident memory (MB)     %8.2f\n", memory);
    std::printf("\ngoals\n");
    bool all = true;
    auto goal = [&](bool measured, bool met, const std::string& text) {
        std::printf("  %-66s %s\n", text.c_str(), !measured ? "not measured" : met ? "met" : "NOT met");
        all = all && measured && met;
    };
    goal(view > 0 && pager > 0, view <= 1.2 * pager, "dzview starts within 1.2x of less");
    goal(memory > 0, memory < 6.0, "dzview's resident memory under 6 MB");
    return all ? 0 : 1;
}
