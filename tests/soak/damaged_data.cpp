// The damaged data-file corpus: a sound DZFILE.DAT of a few hundred records, damaged by
// small generators (cut short, bytes flipped, headers wrong, random tails, counts and
// descriptions that lie, companions of garbage), each run through dzview and dzedit with
// scripted keys that only read. No run may crash, hang or leave the terminal raw, and the
// damaged file must be byte for byte as it was: a file the engine cannot trust is never
// written. Names beside the data file that are symlinks must never be followed.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "runtime/data/engines/sqlite/sqlite_test_util.h"
#include "tests/e2e/harness.h"
#include "tests/soak/child.h"
#include "tests/soak/file_bytes.h"
#include "tests/soak/program_run.h"
#include "tests/soak/soak.h"

namespace dz::soak {

namespace {

namespace fs = std::filesystem;
using e2e::keys::DOWN;
using e2e::keys::PGDN;
using e2e::keys::UP;

constexpr const char* DATA = "DZFILE.DAT";

// The sound file: records added through the access layer, closed (so the log is empty).
bytes sound_file(const options& opt, figures& fig) {
    scratch dir(opt, "sound");
    child c([&](int fd) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
        const int16_t slot = dzfile_open();
        std::mt19937 rng(opt.seed);
        uint8_t rec[DZFILE_RECORD_LENGTH];
        for (int16_t ac = 1; slot >= 0 && ac <= 400; ++ac) {
            fill_record(rec, static_cast<int16_t>(ac * 2), {random_state(rng), random_city(rng, false)});
            if (db_add(slot, rec) != DB_OK) say(fd, "ERR add failed");
        }
        db_close(slot);
    });
    c.finish();
    if (!c.text().empty()) fig.fail("damaged data", "the sound file could not be made: " + c.text());
    return read_bytes(dir.file(DATA)).value_or("");
}

void put_be(bytes& b, size_t at, uint32_t v, int n) {
    for (int i = n - 1; i >= 0 && at + static_cast<size_t>(i) < b.size(); --i, v >>= 8)
        b[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
}

bytes random_bytes(std::mt19937& rng, size_t n) {
    bytes b(n, 0);
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
}

// The sound file changed by SQL that SQLite itself accepts: lies in our own tables.
void with_sql(const bytes& sound, const std::string& dir, const char* sql) {
    const std::string path = dir + "/" + DATA;
    write_bytes(path, sound);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite::test::name_writer(db, "damage");  // the history's triggers name every writer
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
            std::fprintf(stderr, "damaged data: %s: %s\n", sql, err ? err : "");
        sqlite3_free(err);
    }
    sqlite3_close_v2(db);
}

struct damage {
    const char* name;
    void (*make)(const bytes& sound, std::mt19937& rng, const std::string& dir);
};

#define FILE_OF(expr)                                             \
    [](const bytes& s, std::mt19937& rng, const std::string& d) { \
        (void)rng;                                                \
        bytes b = s;                                              \
        expr;                                                     \
        write_bytes(d + "/" + DATA, b);                           \
    }
#define SQL_OF(text) [](const bytes& s, std::mt19937&, const std::string& d) { with_sql(s, d, text); }

const damage damages[] = {
    {"sound", FILE_OF((void)b)},
    {"empty", FILE_OF(b.clear())},
    {"cut to 1 byte", FILE_OF(b.resize(1))},
    {"cut in the header", FILE_OF(b.resize(50))},
    {"cut after the header", FILE_OF(b.resize(100))},
    {"cut to 4095", FILE_OF(b.resize(4095))},
    {"first page only", FILE_OF(b.resize(4096))},
    {"cut in half", FILE_OF(b.resize(b.size() / 2))},
    {"one byte short", FILE_OF(b.resize(b.size() - 1))},
    {"last page gone", FILE_OF(b.resize(b.size() - 4096))},
    {"all zeros", FILE_OF(b.assign(b.size(), '\0'))},
    {"all random", FILE_OF(b = random_bytes(rng, b.size()))},
    {"a text file", FILE_OF(b = "201 NJ JERSEY CITY\n202 DC WASHINGTON\n")},
    {"wrong magic", FILE_OF(std::memcpy(b.data(), "SQLite format 2", 15))},
    {"page size 1", FILE_OF(put_be(b, 16, 1, 2))},
    {"page size 768", FILE_OF(put_be(b, 16, 768, 2))},
    {"page size 512", FILE_OF(put_be(b, 16, 512, 2))},
    {"page size 65535", FILE_OF(put_be(b, 16, 65535, 2))},
    {"unknown write version", FILE_OF(b[18] = 3)},
    {"unknown read version", FILE_OF(b[19] = static_cast<char>(0xFF))},
    {"reserved bytes 255", FILE_OF(b[20] = static_cast<char>(0xFF))},
    {"payload fractions", FILE_OF(b[21] = 1; b[22] = static_cast<char>(200); b[23] = 0)},
    {"huge page count", FILE_OF(put_be(b, 28, 0x7FFFFFFF, 4); std::memcpy(&b[92], &b[24], 4))},
    {"page count 1", FILE_OF(put_be(b, 28, 1, 4); std::memcpy(&b[92], &b[24], 4))},
    {"huge free-list trunk", FILE_OF(put_be(b, 32, 0xFFFFFFF0, 4); put_be(b, 36, 5, 4))},
    {"huge free-list count", FILE_OF(put_be(b, 36, 0x7FFFFFFF, 4))},
    {"schema cookie changed", FILE_OF(put_be(b, 40, 0x12345, 4))},
    {"schema format 9", FILE_OF(put_be(b, 44, 9, 4))},
    {"UTF-16 encoding", FILE_OF(put_be(b, 56, 2, 4))},
    {"encoding 9", FILE_OF(put_be(b, 56, 9, 4))},
    {"one byte flipped", FILE_OF(b[100 + rng() % (b.size() - 100)] ^= static_cast<char>(1 + rng() % 255))},
    {"16 bytes flipped", FILE_OF(for (int i = 0; i < 16; ++i) b[rng() % b.size()] ^= static_cast<char>(1 + rng() % 255))},
    {"schema page scrambled", FILE_OF(const bytes r = random_bytes(rng, 64); b.replace(100 + rng() % 3900, 64, r))},
    {"schema page zeroed", FILE_OF(std::fill(b.begin() + 100, b.begin() + 4096, '\0'))},
    {"a middle page random", FILE_OF(const size_t p = b.size() / 4096 / 2; b.replace(p * 4096, 4096, random_bytes(rng, 4096)))},
    {"last page zeroed", FILE_OF(std::fill(b.end() - 4096, b.end(), '\0'))},
    {"random tail", FILE_OF(b += random_bytes(rng, 1 + rng() % 5000))},
    {"page-sized random tail", FILE_OF(b += random_bytes(rng, 4096 * (1 + rng() % 3)))},
    {"garbage log beside", [](const bytes& s, std::mt19937& rng, const std::string& d) {
         write_bytes(d + "/" + DATA, s);
         write_bytes(d + "/" + DATA + "-wal", random_bytes(rng, 5000));
     }},
    {"log with a real header and garbage frames", [](const bytes& s, std::mt19937& rng, const std::string& d) {
         write_bytes(d + "/" + DATA, s);
         bytes w = random_bytes(rng, 32 + 3 * (24 + 4096));
         put_be(w, 0, 0x377f0682, 4);
         put_be(w, 4, 3007000, 4);
         put_be(w, 8, 4096, 4);
         write_bytes(d + "/" + DATA + "-wal", w);
     }},
    {"garbage shared memory beside", [](const bytes& s, std::mt19937& rng, const std::string& d) {
         write_bytes(d + "/" + DATA, s);
         write_bytes(d + "/" + DATA + "-shm", random_bytes(rng, 32768));
     }},
    {"garbage rollback journal beside", [](const bytes& s, std::mt19937& rng, const std::string& d) {
         write_bytes(d + "/" + DATA, s);
         write_bytes(d + "/" + DATA + "-journal", random_bytes(rng, 4096 + 512));
     }},
    {"not our format tag", SQL_OF("UPDATE dz_meta SET format = 'DIALZONE KEYED FILE 2'")},
    {"format tag a number", SQL_OF("UPDATE dz_meta SET format = 1234")},
    {"description cut short", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 10)")},
    {"description empty", SQL_OF("UPDATE dz_meta SET fspec = x''")},
    {"description of 64 KB", SQL_OF("UPDATE dz_meta SET fspec = fspec || zeroblob(65536)")},
    {"record length 21", SQL_OF("UPDATE dz_meta SET fspec = x'1500' || substr(fspec, 3)")},
    {"record length 0", SQL_OF("UPDATE dz_meta SET fspec = x'0000' || substr(fspec, 3)")},
    {"record length 32767", SQL_OF("UPDATE dz_meta SET fspec = x'ff7f' || substr(fspec, 3)")},
    {"70 keys", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 4) || x'4600' || substr(fspec, 7)")},
    {"no keys", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 4) || x'0000' || substr(fspec, 7)")},
    {"negative key count", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 4) || x'ffff' || substr(fspec, 7)")},
    {"key of 300 bytes", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 18) || x'2c01' || substr(fspec, 21)")},
    {"key past the record", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 16) || x'f401' || substr(fspec, 19)")},
    {"key at position 0", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 16) || x'0000' || substr(fspec, 19)")},
    {"key type 9", SQL_OF("UPDATE dz_meta SET fspec = substr(fspec, 1, 26) || x'09' || substr(fspec, 28)")},
    {"no description row", SQL_OF("DELETE FROM dz_meta")},
    {"no record table", SQL_OF("DROP TABLE dz_records")},
    {"a key index gone", SQL_OF("DROP INDEX dz_key1")},
    {"duplicate unique keys", SQL_OF("DROP INDEX dz_key0; INSERT INTO dz_records SELECT id + 100000, data, k0, s0,"
                                     " k1, s1, k2, s2 FROM dz_records LIMIT 3")},
    {"short records", SQL_OF("UPDATE dz_records SET data = x'01' WHERE id % 7 = 0")},
    {"long records", SQL_OF("UPDATE dz_records SET data = zeroblob(4000) WHERE id % 7 = 0")},
    {"records as text", SQL_OF("UPDATE dz_records SET data = 'twenty characters!!!' WHERE id % 5 = 0")},
    {"keys that disagree with the records", SQL_OF("UPDATE dz_records SET k1 = x'ffff', k2 = x'00' WHERE id % 3 = 0")},
    {"keys of 300 bytes", SQL_OF("UPDATE dz_records SET k2 = zeroblob(300) WHERE id % 11 = 0")},
    {"sequences as text", SQL_OF("UPDATE dz_records SET s1 = 'x' WHERE id % 4 = 0")},
    {"negative record count", SQL_OF("UPDATE dz_meta SET count = -5")},
    {"huge record count", SQL_OF("UPDATE dz_meta SET count = 1000000000000")},
    {"id counter behind the records", SQL_OF("UPDATE dz_meta SET seq = 3")},
    {"a data file that is a directory", [](const bytes&, std::mt19937&, const std::string& d) {
         fs::create_directory(d + "/" + DATA);
     }},
    {"a data file that is a dangling symlink", [](const bytes&, std::mt19937&, const std::string& d) {
         fs::create_directory(d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere/target", d + "/" + DATA);
     }},
    {"a lock file that is a directory", [](const bytes& s, std::mt19937&, const std::string& d) {
         write_bytes(d + "/" + DATA, s);
         fs::create_directory(d + "/" + DATA + "-lck");
     }},
    {"a lock file that is a symlink", [](const bytes& s, std::mt19937&, const std::string& d) {
         write_bytes(d + "/" + DATA, s);
         fs::create_directory(d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere/target", d + "/" + DATA + "-lck");
     }},
};

#undef FILE_OF
#undef SQL_OF

// Reads only: a partial search from area code 1, a few steps, then Esc.
const std::vector<std::string> view_keys = {"a", "p", "1", "\r", DOWN, PGDN, UP};
const std::vector<std::string> edit_keys = {"i", "a", "p", "1", "\r", "\r", "\r", "\t", e2e::keys::ESC};

}  // namespace

void damaged_data_files(const options& opt, figures& fig) {
    const bytes sound = sound_file(opt, fig);
    if (sound.size() < 3 * 4096) {
        fig.fail("damaged data",
                 "the sound file is too small to damage (" + std::to_string(sound.size()) + " bytes)");
        return;
    }
    struct item {
        const damage* d;
        unsigned seed;
        std::vector<std::string> failures;
    };
    std::vector<item> items;
    std::mt19937 seeds(opt.seed ^ 0x64617461U);
    for (int round = 0; round < opt.corpus_rounds; ++round)
        for (const auto& d : damages)
            if (round == 0 || std::string(d.name) != "sound")
                items.push_back({&d, static_cast<unsigned>(seeds()), {}});
    in_parallel(items.size(), CORPUS_THREADS, [&](size_t i) {
        item& it = items[i];
        std::mt19937 rng(it.seed);
        scratch dir(opt, "data");
        it.d->make(sound, rng, dir.path());
        for (const char* program : {"dzview", "dzedit"}) {
            const auto before = read_bytes(dir.file(DATA));
            const bool view = std::string(program) == "dzview";
            const run_result r = run_program(opt, program, dir.path(), view ? view_keys : edit_keys);
            const std::string what = std::string(program) + " on '" + it.d->name + "'";
            for (const auto& p : r.problems) it.failures.push_back(what + ": " + p);
            const auto after = read_bytes(dir.file(DATA));
            if (std::string(it.d->name) != "sound" && before != after)
                it.failures.push_back(what + ": the damaged file was changed");
            if (fs::exists(dir.file("elsewhere/target")))
                it.failures.push_back(what + ": a symlink beside the data was followed");
        }
        if (!it.failures.empty()) dir.keep();
    });
    for (const auto& it : items) {
        ++fig.files_tried;
        fig.program_runs += 2;
        for (const auto& f : it.failures) fig.fail("damaged data", f);
    }
    const long runs = 2 * static_cast<long>(items.size());
    std::printf("damaged data files: %zu kinds x %d rounds, %ld program runs\n", std::size(damages),
                opt.corpus_rounds, runs);
}

}  // namespace dz::soak
