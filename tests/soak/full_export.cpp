// The soak's export onto a full file system: dzfile export writes over a CSV on a small file
// system of its own (root only: a tmpfs) filled to a random level, now and then killed on
// the way. Whatever happens, the CSV there is the old one whole or the new one whole, never
// a cut-off one, and an export that fails says so and leaves nothing beside it.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/soak/soak.h"
#include "tests/soak/user_run.h"

namespace dz::soak {

namespace {

constexpr const char* PART = "fullexport";

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void full_export(const options& opt, figures& fig) {
    if (::geteuid() != 0) {
        std::printf("export on a full file system skipped: needs root to mount one\n");
        return;
    }
    if (!data_file_in_directory(opt)) return;
    std::mt19937 rng(opt.seed ^ 0x66756c6cU);
    const std::string dzfile = opt.bin_dir + "/dzfile";
    const run_user root{0, 0, {0}, 022};
    scratch s(opt, "fullexport");
    const std::string fs = s.file("small");
    std::filesystem::create_directory(fs);
    if (::mount("tmpfs", fs.c_str(), "tmpfs", 0, "size=96k") != 0) {
        std::printf("export on a full file system skipped: no tmpfs can be mounted here\n");
        return;
    }
    struct unmount {
        std::string at;
        ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } gone{fs};
    const std::string target = fs + "/codes.csv";

    long runs = 0, failed = 0, kills = 0;
    std::string old;
    for (long i = 0; i < opt.full_exports; ++i) {
        // A registry of a random size: the new export may or may not fit.
        std::string text = "area_code,state,major_city\n";
        const int rows = 100 + static_cast<int>(rng() % 800);
        for (int ac = 100; ac < 100 + rows; ++ac)
            text += std::to_string(ac) + "," + random_state(rng) + "," + random_city(rng, true) + "\n";
        std::filesystem::remove(s.file("DZFILE.DAT"));
        const auto made = run_as(root, s.path(), dzfile, {"import", "-"}, text);
        if (made.status != 0) {
            fig.fail(PART, "the registry could not be made: " + made.err);
            break;
        }
        const auto want = run_as(root, s.path(), dzfile, {"export"}, "");
        // Fill the rest of the small file system to a random level.
        std::filesystem::remove(fs + "/filler");
        {
            std::ofstream filler(fs + "/filler", std::ios::binary);
            const std::string block(1024, 'f');
            for (unsigned k = rng() % 96; k > 0 && filler.write(block.data(), block.size()); --k) {
            }
        }
        const bool kill = rng() % 4 == 0;
        const auto r =
            run_as(root, s.path(), dzfile, {"export", target}, "", kill ? static_cast<int>(rng() % 6) : -1);
        ++runs;
        const std::string now = contents(target);
        const bool whole_new = now == want.out, whole_old = now == old;
        if (r.status == 0 && !whole_new) fig.fail(PART, "an export said done but the file is not the registry");
        if (r.status == 1) {
            ++failed;
            if (!whole_old) fig.fail(PART, "a failed export changed the old file: " + r.err);
            if (r.err.find("No space left on device") == std::string::npos)
                fig.fail(PART, "a failed export did not say why: " + r.err);
        }
        if (r.status >= 128) {
            ++kills;
            if (!whole_old && !whole_new) fig.fail(PART, "a killed export left a cut-off file");
        } else if (r.status != 0 && r.status != 1) {
            fig.fail(PART, "export ended with status " + std::to_string(r.status) + ": " + r.err);
        }
        // Nothing but the CSV and the filler stays, except what a killed export had begun.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(fs, ec)) {
            const std::string name = e.path().filename();
            if (name == "codes.csv" || name == "filler") continue;
            if (r.status >= 128 && name.rfind(".codes.csv.", 0) == 0) {
                std::filesystem::remove(e.path());
                continue;
            }
            fig.fail(PART, "left beside the CSV: " + name);
            std::filesystem::remove(e.path());
        }
        old = now;
    }
    fig.operations += runs;
    fig.program_runs += runs;
    fig.kills += kills;
    std::printf("export on a full file system: %ld exports, %ld refused for want of room, %ld killed\n", runs,
                failed, kills);
}

}  // namespace dz::soak
