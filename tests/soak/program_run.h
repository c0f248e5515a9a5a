// One scripted run of a program in a pseudo-terminal for the damaged-file corpus: keys are
// sent one step at a time, every message that waits for Enter is answered (and counted),
// and at the end Esc is pressed until the program ends. What a run must never do: die of
// a signal, report a sanitizer error, hang, leave the terminal in its raw mode or on the
// alternate screen, or ask for Enter over and over for one key.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tests/soak/soak.h"

namespace dz::soak {

// Most messages one key may bring before the run counts as a prompt storm.
constexpr int PROMPTS_PER_KEY = 5;
// Programs run at once by the corpus: each run mostly waits for its output to settle.
constexpr int CORPUS_THREADS = 6;

struct run_result {
    int status = -1;       // exit status, 128 + signal, -1 when it did not end
    int prompts = 0;       // messages answered with Enter
    int most_prompts = 0;  // the most for one key
    std::vector<std::string> problems;
};

// Runs program (a name in opt.bin_dir) in dir with the key steps ("\x1bOP" for F1 ...).
run_result run_program(const options& opt, const std::string& program, const std::string& dir,
                       const std::vector<std::string>& steps);

}  // namespace dz::soak

namespace dz::soak {

// Runs job(0) .. job(n - 1) on `threads` threads: the runs mostly wait on the programs.
void in_parallel(size_t n, int threads, const std::function<void(size_t)>& job);

}  // namespace dz::soak
