// The random writer of the kill loops: adds, changes and deletes through the access layer
// and reports each change before it starts ("I ...") and once it is acknowledged ("K"),
// until it is killed. The parent replays the report over its model.
#pragma once
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/soak/soak.h"

namespace dz::soak {

// Runs in a child inside dir, starting from what the file holds (model); never returns.
[[noreturn]] void random_writer(int fd, const std::string& dir, area_model model, unsigned seed);

// One reported change.
struct change {
    char op = 0;  // 'A' add, 'C' change, 'D' delete
    int16_t ac = 0;
    area_record to;
    void apply(area_model& m) const;
};

// The next change a random writer makes to `model` (not applied): mostly adds while the
// model holds fewer than `low` records, mostly changes and deletes above `high`.
change next_random_change(std::mt19937& rng, const area_model& model, size_t low, size_t high);

// Reports the change as begun ("I A|C ac state city", "I D ac"), as replay_report reads it.
void say_begun(int fd, const change& c);
// The change of such a line ("I " and what follows).
change begun_change(const std::string& line);

// The replay of a writer's report over the model it started from: the model with every
// acknowledged change, the one change begun and not acknowledged, and the failures the
// writer reported itself.
struct replay {
    area_model acknowledged;
    std::optional<change> pending;
    long acknowledged_count = 0;
    std::vector<std::string> failures;
};
replay replay_report(const area_model& start, const std::vector<std::string>& lines);

// Compares the file after a kill with the replay: "" when it holds every acknowledged
// change and nothing else except, whole or not at all, the pending one. `lost` gets the
// number of records that differ.
std::string judge(const replay& r, const area_model& file, long& lost);

}  // namespace dz::soak
