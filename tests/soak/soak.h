// The soak: long runs that kill writers at random moments, crowd the data file with
// concurrent users checked against a model, and feed damaged files to the programs. Each
// part adds what it did and every failure it met to one set of figures.
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace dz::soak {

struct options {
    long kills = 1000;         // access-layer writer killed at random moments
    long edit_kills = 150;     // dzedit in a pseudo-terminal killed while it writes
    int processes = 8;         // concurrent users of the model check
    long operations = 10000;   // per user
    long seconds = 0;          // when set, the users run this long instead of a count
    long lock_kills = 25;      // lock holders killed while others wait
    int corpus_rounds = 2;     // passes over the damaged-file generators (new random bytes each)
    long kill_window_ms = 60;  // a writer lives 0 .. this long before its SIGKILL
    long shared_runs = 400;    // dzfile runs of two users in one group directory (root only)
    long full_exports = 60;    // exports onto a small file system filled to random levels (root only)
    long stalls = 60;          // a server that stops answering under a writer (server only)
    long server_checks = 40;   // dzfile check on the server while a writer writes
    unsigned seed = 0;
    std::string bin_dir;             // where dzview and dzedit are
    std::string work_dir;            // scratch directories go here
    std::vector<std::string> parts;  // empty: all
    bool server = false;             // the data file lives on the database server (DZ_SERVER)
};

struct figures {
    long kills = 0;
    long operations = 0;
    long files_tried = 0;
    long program_runs = 0;
    long fuzz_runs = 0;
    long lost = 0;  // acknowledged changes missing, or changes nobody acknowledged
    std::vector<std::string> failures;

    void fail(const std::string& part, const std::string& what);
};

// The area-code file as the model sees it: area code -> (state, city).
struct area_record {
    std::string state, city;
    bool operator==(const area_record&) const = default;
};
using area_model = std::map<int16_t, area_record>;

// The record buffer of the area-code file from and to a model's record.
void fill_record(uint8_t* rec, int16_t ac, const area_record& r);
area_record record_fields(const uint8_t* rec);

// What a check of the file found: its records by area code, and what was wrong with it
// (unreadable, keys that disagree, a failed integrity check). Empty problems: sound.
struct file_check {
    area_model records;
    std::vector<std::string> problems;
};

// Opens DZFILE.DAT in dir through the access layer in a child process, walks it by all
// three keys, compares the walks and the stored record count, closes it and runs the
// engine's integrity check; with replay_history, also replays the file's history from
// nothing against the records it holds.
file_check check_file(const std::string& dir, bool replay_history = true);

// Replaces the data file by an empty one (open mode 3): on the server every directory
// shares one file, so each part starts from its own.
bool fresh_file(const std::string& dir);

// True when the engine keeps the data file in the working directory (not on a server).
bool data_file_in_directory(const options& opt);

// Differences between two models, one line per area code ("" when equal).
std::string model_diff(const area_model& want, const area_model& have);
long model_distance(const area_model& a, const area_model& b);

// Random texts the programs accept: states of two letters, cities of letters (and digits
// when `digits`), at most 15 characters; duplicates are frequent on purpose.
std::string random_state(std::mt19937& rng);
std::string random_city(std::mt19937& rng, bool digits);

// The parts.
void kill_loop(const options& opt, figures& fig);
void edit_kill_loop(const options& opt, figures& fig);
void model_check(const options& opt, figures& fig);
void lock_holder_kills(const options& opt, figures& fig);
void damaged_data_files(const options& opt, figures& fig);
void damaged_help_files(const options& opt, figures& fig);
void shared_directory(const options& opt, figures& fig);
void full_export(const options& opt, figures& fig);
void server_stalls(const options& opt, figures& fig);
void server_checks(const options& opt, figures& fig);

// A fresh scratch directory under the work directory; removed by the destructor unless
// kept (a failing part keeps its directory for a look).
class scratch {
public:
    explicit scratch(const options& opt, const char* what);
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

}  // namespace dz::soak
