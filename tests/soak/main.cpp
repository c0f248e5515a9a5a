// dz_soak: the attack on the data layer and the programs, kept. Runs the kill loops, the
// concurrent users against a model, the lock-holder kills and the damaged-file corpus,
// prints the figures and exits non-zero on any loss, crash or failed check.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/server/test_server.h"
#include "tests/soak/soak.h"

namespace {

using dz::soak::figures;
using dz::soak::options;

struct part {
    const char* name;
    void (*run)(const options&, figures&);
};
// clang-format off
constexpr part parts[] = {
    {"kill", dz::soak::kill_loop},
    {"edit", dz::soak::edit_kill_loop},
    {"model", dz::soak::model_check},
    {"lock", dz::soak::lock_holder_kills},
    {"data", dz::soak::damaged_data_files},
    {"help", dz::soak::damaged_help_files},
    {"shared", dz::soak::shared_directory},
    {"fullexport", dz::soak::full_export},
    {"stall", dz::soak::server_stalls},
    {"check", dz::soak::server_checks},
};
// clang-format on

bool wanted(const options& opt, const char* name) {
    bool yes = opt.parts.empty();
    for (const auto& w : opt.parts) yes = yes || w == name;
    return yes;
}

void timed(const part& p, const options& opt, figures& fig) {
    const auto t0 = std::chrono::steady_clock::now();
    p.run(opt, fig);
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  (%s%s: %.1f s)\n", p.name, opt.server ? " on the server" : "", secs);
    std::fflush(stdout);
}

// The kill loop, the model check and the lock holders again with the data file on a
// PostgreSQL server: the private test cluster that make soak starts (DZ_TEST_PG), a
// database of its own.
bool server_part(const char* name) {
    const std::string n = name;
    return n == "kill" || n == "model" || n == "lock" || n == "stall" || n == "check";
}

void run_on_server(const options& opt, figures& fig) {
    if (!wanted(opt, "kill") && !wanted(opt, "model") && !wanted(opt, "lock") && !wanted(opt, "stall") &&
        !wanted(opt, "check"))
        return;
    const char* cluster = std::getenv("DZ_TEST_PG");
    if (!cluster || !*cluster) {
        std::printf("server runs skipped: no test server (make soak starts one)\n");
        return;
    }
    if (!dz::test::use_test_server()) {
        fig.fail("server", "no database could be made on the test server");
        return;
    }
    options on_server = opt;
    on_server.server = true;
    if (dz::soak::data_file_in_directory(on_server)) {
        std::printf("server runs skipped: this build has no server engine (DZ_SERVER is not used)\n");
        return;
    }
    for (const auto& p : parts)
        if (server_part(p.name) && wanted(opt, p.name)) timed(p, on_server, fig);
}

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: dz_soak [options]\n"
                 "  --kills N        access-layer writer kills (1000)\n"
                 "  --edit-kills N   dzedit kills in a pseudo-terminal (150)\n"
                 "  --processes N    concurrent users of the model check (8)\n"
                 "  --operations N   operations per user (10000)\n"
                 "  --seconds S      the users run S seconds each instead of a count\n"
                 "  --lock-kills N   lock holders killed while others wait (25)\n"
                 "  --corpus N       passes over the damaged-file generators (2)\n"
                 "  --window MS      a writer lives up to MS before its kill (60)\n"
                 "  --shared-runs N  dzfile runs of two users in one group directory, root only (400)\n"
                 "  --full-exports N exports onto a small full file system, root only (60)\n"
                 "  --stalls N       a server that stops answering under a writer, server only (60)\n"
                 "  --server-checks N dzfile check on the server while a writer writes (40)\n"
                 "  --seed N         random seed (from the clock)\n"
                 "  --bin DIR        where dzview and dzedit are (beside dz_soak)\n"
                 "  --dir DIR        scratch directories (TMPDIR or /tmp)\n"
                 "  --part NAME      run only kill, edit, model, lock, data, help, shared, fullexport,\n"
                 "                   stall or check (repeatable)\n"
                 "Under a test cluster (DZ_TEST_PG) kill, model and lock also run on a PostgreSQL server;\n"
                 "stall and check run there only (stall through a proxy of its own when the cluster also\n"
                 "listens on the loopback, DZ_TEST_PG_TCP).\n");
}

bool number(const char* s, long& out) {
    char* end = nullptr;
    out = std::strtol(s, &end, 10);
    return s && *s && end && *end == 0 && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    options opt;
    opt.seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    opt.bin_dir = std::filesystem::absolute(argv[0]).parent_path().string();
    const char* tmp = std::getenv("TMPDIR");
    opt.work_dir = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char* v = argv[++i];
        long n = 0;
        bool ok = true;
        if (a == "--bin")
            opt.bin_dir = v;
        else if (a == "--dir")
            opt.work_dir = v;
        else if (a == "--part")
            opt.parts.emplace_back(v);
        else if (!number(v, n))
            ok = false;
        else if (a == "--kills")
            opt.kills = n;
        else if (a == "--edit-kills")
            opt.edit_kills = n;
        else if (a == "--processes")
            opt.processes = static_cast<int>(n);
        else if (a == "--operations")
            opt.operations = n;
        else if (a == "--seconds")
            opt.seconds = n;
        else if (a == "--lock-kills")
            opt.lock_kills = n;
        else if (a == "--shared-runs")
            opt.shared_runs = n;
        else if (a == "--full-exports")
            opt.full_exports = n;
        else if (a == "--stalls")
            opt.stalls = n;
        else if (a == "--server-checks")
            opt.server_checks = n;
        else if (a == "--corpus")
            opt.corpus_rounds = static_cast<int>(n);
        else if (a == "--window")
            opt.kill_window_ms = n;
        else if (a == "--seed")
            opt.seed = static_cast<unsigned>(n);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "dz_soak: bad option %s %s\n", a.c_str(), v);
            usage(stderr);
            return 2;
        }
    }
    // The programs run in their scratch directories.
    std::error_code ec;
    opt.bin_dir = std::filesystem::absolute(opt.bin_dir, ec).string();
    opt.work_dir = std::filesystem::absolute(opt.work_dir, ec).string();
    // Children report through pipes; a reader gone must not kill the soak.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("dz_soak: seed %u, scratch in %s, programs from %s\n", opt.seed, opt.work_dir.c_str(),
                opt.bin_dir.c_str());
    std::fflush(stdout);

    figures fig;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& p : parts)
        if (wanted(opt, p.name)) timed(p, opt, fig);
    run_on_server(opt, fig);
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nsoak figures (%.0f s, seed %u)\n", secs, opt.seed);
    std::printf("  kills:       %ld\n", fig.kills);
    std::printf("  operations:  %ld\n", fig.operations);
    std::printf("  files tried: %ld (%ld program runs)\n", fig.files_tried, fig.program_runs);
    std::printf("  fuzz runs:   %ld (the libFuzzer programs run by make fuzz)\n", fig.fuzz_runs);
    std::printf("  lost:        %ld\n", fig.lost);
    std::printf("  failures:    %zu\n", fig.failures.size());
    for (const auto& f : fig.failures) std::printf("    %s\n", f.c_str());
    return fig.failures.empty() && fig.lost == 0 ? 0 : 1;
}
