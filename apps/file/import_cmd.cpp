#include <signal.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "apps/file/csv.h"
#include "apps/file/file_command.h"
#include "apps/file/progress.h"
#include "apps/file/registry.h"
#include "apps/file/row_check.h"
#include "runtime/entry/code_page.h"

namespace dz {

namespace {

// The input stream and how it is named in messages.
struct input {
    std::FILE* stream = nullptr;
    std::string name;
    uint64_t size = 0;  // 0 when not a regular file
    bool owned = false;
    ~input() {
        if (owned && stream) std::fclose(stream);
    }
};

// The bytes still to come of a regular file (a redirected standard input too), else 0.
uint64_t size_to_come(const std::string& path, std::FILE* stream) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    const auto n = std::filesystem::file_size(path, ec);
    const long at = std::ftell(stream);
    if (ec || at < 0 || static_cast<uint64_t>(at) > n) return 0;
    return n - static_cast<uint64_t>(at);
}

bool open_input(const std::string& path, input& in) {
    if (path == "-") {
        in.stream = stdin;
        in.name = "(standard input)";
        in.size = size_to_come("/dev/stdin", stdin);
        return true;
    }
    in.name = path;
    in.stream = std::fopen(path.c_str(), "rb");
    if (!in.stream) {
        complain("%s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    in.owned = true;
    in.size = size_to_come(path, in.stream);
    return true;
}

bool is_header(const csv_record& r) {
    return r.fields.size() == 3 && r.fields[0] == CSV_HEADER[0] && r.fields[1] == CSV_HEADER[1] &&
           r.fields[2] == CSV_HEADER[2];
}

struct tally {
    long added = 0, replaced = 0, deleted = 0, unchanged = 0, rejected = 0;
    bool sync = false;  // deletes are counted too

    // "3 records added, 0 replaced, 2 unchanged" (", 1 deleted" after replaced for a sync)
    // and, at the end, ", 1 row rejected".
    std::string words(bool with_rejected) const {
        std::string w = std::to_string(added) + (added == 1 ? " record" : " records") + " added, " +
                        std::to_string(replaced) + " replaced, ";
        if (sync) w += std::to_string(deleted) + " deleted, ";
        w += std::to_string(unchanged) + " unchanged";
        if (with_rejected) w += ", " + std::to_string(rejected) + (rejected == 1 ? " row" : " rows") + " rejected";
        return w;
    }
};

// "201,NJ,NEWARK" as an export writes the record, without its line end.
std::string record_words(const uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    std::string out;
    const std::string ac = std::to_string(ac_get(record));
    const std::string state = cp437_to_utf8(reinterpret_cast<const char*>(record + STATE_POS), STATE_LEN);
    const std::string city = cp437_to_utf8(reinterpret_cast<const char*>(record + CITY_POS), CITY_LEN);
    csv_append_record(out, {ac, state, city});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Ctrl-C, SIGTERM and SIGHUP, and a broken pipe where the messages go, stop the import after
// the row in hand: what is stored is then a clean prefix of the file, and the summary says how
// far it got. A read of the input or a wait for a record another user holds ends at once.
volatile std::sig_atomic_t stop_signal = 0;
void note_stop(int sig) { stop_signal = sig; }

// The signal the import stops for, or 0. A dry run's list or the messages that can no
// longer be written (the reader of the pipe gone) stop it as SIGPIPE would have.
int stop_reason() {
    if (stop_signal == 0 && (std::ferror(stdout) || std::ferror(stderr))) stop_signal = SIGPIPE;
    return stop_signal;
}

class stop_on_signals {
public:
    stop_on_signals() {
        stop_signal = 0;
        struct sigaction on {};
        on.sa_handler = note_stop;
        sigemptyset(&on.sa_mask);
        on.sa_flags = 0;  // no restart: a read that waits for input must end
        for (size_t i = 0; i < std::size(signals_); ++i) {
            ::sigaction(signals_[i], nullptr, &old_[i]);
            // One the caller ignores (nohup) stays ignored.
            if (old_[i].sa_handler != SIG_IGN) ::sigaction(signals_[i], &on, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &old_pipe_);
    }
    ~stop_on_signals() {
        for (size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &old_[i], nullptr);
        ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    }
    stop_on_signals(const stop_on_signals&) = delete;
    stop_on_signals& operator=(const stop_on_signals&) = delete;

private:
    static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3]{};
    struct sigaction old_pipe_ {};
};

// The progress bar gives way to the wait's words; a stop ends the wait.
progress_bar* waiting_bar = nullptr;
bool tell_wait(const btrv_wait_news& news) {
    if (stop_reason() != 0) return false;
    if (news.phase == wait_phase::begins && waiting_bar) waiting_bar->clear();
    return say_wait(news);
}

}  // namespace

int run_import(const file_command& cmd) {
    const stop_on_signals stops;
    input in;
    if (!open_input(cmd.path, in)) return EXIT_FAULT;
    const char* name = in.name.c_str();
    csv_reader reader(in.stream);
    csv_record row;

    // The header first: a file that is not ours creates no registry.
    const csv_result first = reader.next(row);
    if (stop_reason() != 0) {
        complain("%s: stopped before the header was read: nothing changed", name);
        return 128 + stop_reason();
    }
    if (reader.cr_line_ends()) {
        complain("%s: its lines end with CR alone (an old Mac text file); convert them first: tr '\\r' '\\n'",
                 name);
        return EXIT_FAULT;
    }
    switch (first) {
        case csv_result::end:
            complain("%s: empty file: no header line 'area_code,state,major_city'", name);
            return EXIT_FAULT;
        case csv_result::read_error: complain("%s: %s", name, std::strerror(errno)); return EXIT_FAULT;
        case csv_result::malformed:
        case csv_result::unending: complain("%s:%ld: %s", name, row.line, reader.problem()); return EXIT_FAULT;
        case csv_result::record:
            if (!is_header(row)) {
                complain("%s:%ld: the header must be 'area_code,state,major_city'", name, row.line);
                return EXIT_FAULT;
            }
            break;
    }

    const std::string data_name = registry_file_name();
    registry file;
    // A dry run creates nothing: a registry not there yet is an empty one.
    bool registry_there = true;
    if (cmd.dry_run) {
        const int16_t st = file.open(false);
        if (st == BS_FILE_NOT_FOUND) {
            registry_there = false;
        } else if (st != BS_OK) {
            complain_status(st);
            return EXIT_FAULT;
        }
    } else if (!open_registry(file, true)) {
        return EXIT_FAULT;
    } else if (const int16_t st = file.publish_view(); st != BS_OK && st != BS_ACCESS_DENIED) {
        // A role that may not make the views imports all the same; a server that fails here
        // would fail the first row too.
        complain_status(st);
        return EXIT_FAULT;
    }
    const bool write_over = cmd.replace || cmd.sync;

    progress_bar bar(stderr, ::isatty(STDERR_FILENO) == 1, in.size, progress_bar::steady_ms);
    struct wait_told {
        explicit wait_told(progress_bar& b) {
            waiting_bar = &b;
            btrv_set_wait_hook(tell_wait);
        }
        ~wait_told() {
            btrv_set_wait_hook(say_wait);
            waiting_bar = nullptr;
        }
    } told(bar);
    tally count;
    count.sync = cmd.sync;
    long rows = 0;
    std::map<int16_t, long> line_of;  // the rows taken, by area code
    // Plain adds go to the file many at a time (one round trip to a server); a rejection
    // meanwhile waits its turn, so what is told keeps the order of the rows.
    struct pending_row {
        long line;
        std::array<uint8_t, DZFILE_RECORD_LENGTH> record;
        std::string rejection;  // a row rejected before the file was asked, else ""
    };
    std::vector<pending_row> chunk;
    size_t chunk_records = 0;
    const bool chunked = !cmd.dry_run && !cmd.replace && !cmd.sync;
    constexpr size_t CHUNK_ROWS = 200;
    auto reject_now = [&](long line, const std::string& why) {
        bar.clear();
        complain("%s:%ld: %s", name, line, why.c_str());
        ++count.rejected;
    };
    auto reject = [&](long line, const std::string& why) {
        if (chunk.empty())
            reject_now(line, why);
        else
            chunk.push_back({line, {}, why});
    };
    auto tell = [&](const std::string& what) {
        bar.clear();
        std::printf("%s\n", what.c_str());
    };
    // The rows go to the file in batches, many to a transaction: committed every
    // BATCH_TIME or BATCH_ROWS rows, and whenever the input makes the import wait, so
    // another user's write waits for one batch at most. A batch whose commit fails is not
    // stored: the counts go back to the last commit.
    using batch_clock = std::chrono::steady_clock;
    constexpr long BATCH_ROWS = 500;
    constexpr auto BATCH_TIME = std::chrono::milliseconds(20);
    bool batching = false;
    long batch_rows = 0;
    auto batch_since = batch_clock::now();
    tally committed = count;
    long lost = 0;  // rows of a batch whose commit failed
    auto begin_batch = [&] {
        batching = !cmd.dry_run && file.batch(true) == BS_OK;
        batch_rows = 0;
        batch_since = batch_clock::now();
    };
    auto commit_batch = [&]() -> int16_t {
        if (!batching) return BS_OK;
        batching = false;
        const int16_t st = file.batch(false);
        if (st != BS_OK) {
            lost = batch_rows;
            const long rejected = count.rejected;
            count = committed;
            count.rejected = rejected;
            return st;
        }
        committed = count;
        return BS_OK;
    };
    // After each row stored: the batch commits when it is due.
    auto row_stored = [&]() -> int16_t {
        if (!batching) return BS_OK;
        if (++batch_rows < BATCH_ROWS && batch_clock::now() - batch_since < BATCH_TIME) return BS_OK;
        const int16_t st = commit_batch();
        if (st == BS_OK) begin_batch();
        if (st != BS_OK) --lost;  // the row itself is told on its own
        return st;
    };
    // Before a row is read: a batch never waits for the input.
    // A regular file never keeps the import waiting; a pipe or a terminal may.
    const bool input_may_wait = in.size == 0;
    auto input_ready = [&] {
        if (!input_may_wait) return true;
        pollfd p{::fileno(in.stream), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    auto before_input = [&]() -> int16_t {
        if (!batching || batch_rows == 0 || input_ready()) return BS_OK;
        const int16_t st = commit_batch();
        if (st == BS_OK) begin_batch();
        return st;
    };
    auto say_lost = [&] {
        if (lost > 0)
            complain("%s: the last %ld %s before it were not stored either", name, lost, lost == 1 ? "row" : "rows");
    };

    bool in_doubt = false;  // the failed write may have been stored all the same
    auto failed = [&](long line, int16_t st) {
        // The failure in words before anything else is asked of the record manager.
        const std::string words = status_text(st);
        // What the batch holds before the failed row is stored first.
        const int16_t cst = commit_batch();
        bar.clear();
        if (line > 0 && in_doubt)
            complain("%s:%ld: %s: %s: the row may or may not have been stored", name, line, data_name.c_str(),
                     words.c_str());
        else if (line > 0)
            complain("%s:%ld: not written: %s: %s", name, line, data_name.c_str(), words.c_str());
        else
            complain("%s: %s", data_name.c_str(), words.c_str());
        if (cst != BS_OK) complain("%s: %s", data_name.c_str(), status_text(cst).c_str());
        say_lost();
        complain("%s: %s before the failure", name, count.words(false).c_str());
        return EXIT_FAULT;
    };

    int16_t failure = BS_OK;
    long failed_line = 0;
    // The rows of the chunk to the file, then what became of each, in order; false after a
    // failure the import cannot go on from (failure, failed_line).
    std::function<bool()> flush_chunk = [&]() -> bool {
        if (chunk.empty()) return true;
        std::vector<uint8_t> records;
        std::vector<const pending_row*> sent;
        for (const auto& p : chunk)
            if (p.rejection.empty()) {
                records.insert(records.end(), p.record.begin(), p.record.end());
                sent.push_back(&p);
            }
        std::vector<int16_t> statuses(sent.size(), BS_OK);
        const int16_t st = sent.empty() ? BS_OK
                                        : file.add_many(records.data(), static_cast<int>(sent.size()), statuses.data());
        const std::vector<pending_row> rows_told = std::move(chunk);
        chunk.clear();
        chunk_records = 0;
        if (st != BS_OK) {
            failure = st;
            failed_line = sent.front()->line;
            in_doubt = btrv_write_in_doubt();
            return false;
        }
        size_t at = 0;
        for (const auto& p : rows_told) {
            if (!p.rejection.empty()) {
                reject_now(p.line, p.rejection);
                continue;
            }
            int16_t row_st = statuses[at++];
            uint8_t record[DZFILE_RECORD_LENGTH];
            std::memcpy(record, p.record.data(), sizeof record);
            if (row_st == BS_DUPLICATE) {
                // The same record again is no fault: importing a file twice changes nothing.
                uint8_t stored[DZFILE_RECORD_LENGTH];
                row_st = file.find(ac_get(record), stored);
                if (row_st == BS_OK && std::memcmp(stored, record, sizeof stored) == 0) {
                    ++count.unchanged;
                    continue;
                }
                if (row_st == BS_OK || row_st == BS_KEY_NOT_FOUND) {
                    reject_now(p.line, "area_code: " + std::to_string(ac_get(record)) +
                                           " is in the registry already (--replace writes over it)");
                    continue;
                }
            }
            if (row_st != BS_OK) {
                failure = row_st;
                failed_line = p.line;
                return false;
            }
            ++count.added;
            if (const int16_t cst = row_stored(); cst != BS_OK) {
                failure = cst;
                failed_line = p.line;
                return false;
            }
        }
        return true;
    };

    // One taken row into the registry (or, in a dry run, what would become of it); false
    // after a failure the import cannot go on from.
    auto store = [&](long line, const uint8_t(&record)[DZFILE_RECORD_LENGTH]) -> bool {
        const int16_t ac = ac_get(record);
        uint8_t stored[DZFILE_RECORD_LENGTH];
        if (cmd.dry_run) {
            const int16_t st = registry_there ? file.find(ac, stored) : BS_KEY_NOT_FOUND;
            if (st == BS_KEY_NOT_FOUND) {
                tell("add " + record_words(record));
                ++count.added;
            } else if (st != BS_OK) {
                failure = st;
                return false;
            } else if (std::memcmp(stored, record, sizeof stored) == 0) {
                ++count.unchanged;
            } else if (write_over) {
                tell("replace " + record_words(record) + " (was " + record_words(stored) + ")");
                ++count.replaced;
            } else {
                reject(line, "area_code: " + std::to_string(ac) +
                                 " is in the registry already (--replace writes over it)");
            }
            return true;
        }
        if (chunked) {
            chunk.push_back({line, {}, ""});
            std::memcpy(chunk.back().record.data(), record, DZFILE_RECORD_LENGTH);
            return ++chunk_records < CHUNK_ROWS || flush_chunk();
        }
        registry::outcome done = registry::outcome::added;
        int16_t st = BS_OK;
        if (write_over) {
            st = file.replace(record, done);
        } else {
            st = file.add(record);
            if (st == BS_DUPLICATE) {
                // The same record again is no fault: importing a file twice changes nothing.
                st = file.find(ac, stored);
                if (st == BS_OK && std::memcmp(stored, record, sizeof stored) == 0) {
                    done = registry::outcome::unchanged;
                } else if (st == BS_OK || st == BS_KEY_NOT_FOUND) {
                    reject(line, "area_code: " + std::to_string(ac) +
                                     " is in the registry already (--replace writes over it)");
                    return true;
                }
            }
        }
        if (st != BS_OK) {
            failure = st;
            in_doubt = btrv_write_in_doubt();
            return false;
        }
        switch (done) {
            case registry::outcome::added: ++count.added; break;
            case registry::outcome::replaced: ++count.replaced; break;
            default: ++count.unchanged; break;
        }
        if (const int16_t cst = row_stored(); cst != BS_OK) {
            failure = cst;
            return false;
        }
        return true;
    };

    // Stopped: the rows up to `handled` are dealt with (stored, unchanged or rejected), none
    // after it; a sync stopped before it stored anything changed nothing.
    long handled = 1;
    bool changing = !cmd.sync;
    auto stopped = [&] {
        int16_t cst = flush_chunk() ? BS_OK : failure;
        if (const int16_t bst = commit_batch(); cst == BS_OK) cst = bst;
        bar.clear();
        if (cst != BS_OK) {
            complain("%s: %s", data_name.c_str(), status_text(cst).c_str());
            say_lost();
        }
        if (!changing)
            complain("%s: stopped after line %ld: nothing synced, the registry is as it was", name, handled);
        else if (cmd.dry_run)
            complain("%s: stopped after line %ld: dry run, nothing changed: %s", name, handled,
                     count.words(false).c_str());
        else
            complain("%s: stopped after line %ld: %s", name, handled, count.words(false).c_str());
        return 128 + stop_reason();
    };

    // A sync takes every row before it changes anything: a rejected row would otherwise
    // delete the stored record it was meant to keep.
    std::vector<std::pair<long, std::array<uint8_t, DZFILE_RECORD_LENGTH>>> taken;
    if (!cmd.sync) begin_batch();
    for (;;) {
        handled = row.line;
        // Nothing waits for the input: what is in hand goes to the file first.
        if (!chunk.empty() && !input_ready() && !flush_chunk()) return failed(failed_line, failure);
        if (const int16_t st = before_input(); st != BS_OK) return failed(0, st);
        const csv_result got = reader.next(row);
        if (stop_reason() != 0) return stopped();
        if (got == csv_result::end) break;
        if (got == csv_result::read_error) {
            bar.clear();
            complain("%s: %s", name, std::strerror(errno));
            return EXIT_FAULT;
        }
        ++rows;
        bar.update(reader.bytes_read(), rows);
        if (got == csv_result::malformed) {
            reject(row.line, reader.problem());
            continue;
        }
        if (got == csv_result::unending) {
            reject(row.line, std::string(reader.problem()) + "; nothing after it is read");
            break;
        }
        uint8_t record[DZFILE_RECORD_LENGTH];
        std::string why;
        if (!check_row(row.fields, record, why)) {
            reject(row.line, why);
            continue;
        }
        const int16_t ac = ac_get(record);
        if (auto seen = line_of.find(ac); seen != line_of.end()) {
            reject(row.line, "area_code: " + std::to_string(ac) + " is on line " + std::to_string(seen->second) +
                                 " already");
            continue;
        }
        line_of.emplace(ac, row.line);
        if (cmd.sync) {
            taken.emplace_back(row.line, std::array<uint8_t, DZFILE_RECORD_LENGTH>{});
            std::memcpy(taken.back().second.data(), record, sizeof record);
            continue;
        }
        if (!store(row.line, record))
            return stop_reason() != 0 ? stopped() : failed(failed_line ? failed_line : row.line, failure);
    }
    if (stop_reason() != 0) return stopped();
    if (!flush_chunk()) return failed(failed_line, failure);
    if (cmd.sync) {
        if (count.rejected != 0) {
            bar.clear();
            complain("%s: %ld %s rejected: nothing synced, the registry is as it was", name, count.rejected,
                     count.rejected == 1 ? "row" : "rows");
            return EXIT_FAULT;
        }
        changing = true;
        handled = 1;
        begin_batch();
        for (const auto& [line, bytes] : taken) {
            if (stop_reason() != 0) return stopped();
            uint8_t record[DZFILE_RECORD_LENGTH];
            std::memcpy(record, bytes.data(), sizeof record);
            if (!store(line, record)) return stop_reason() != 0 ? stopped() : failed(line, failure);
            handled = line;
        }
        // Then every stored record the file does not hold goes.
        std::vector<std::array<uint8_t, DZFILE_RECORD_LENGTH>> extra;
        if (registry_there) {
            // The snapshot shows what is committed: the batch first.
            if (const int16_t st = commit_batch(); st != BS_OK) return failed(0, st);
            int16_t st = file.snapshot(true);
            uint8_t record[DZFILE_RECORD_LENGTH];
            if (st == BS_OK) {
                for (st = file.first(BY_AREA_CODE, record); st == BS_OK; st = file.next(BY_AREA_CODE, record)) {
                    if (line_of.count(ac_get(record)) != 0) continue;
                    extra.emplace_back();
                    std::memcpy(extra.back().data(), record, sizeof record);
                }
                if (st == BS_END_OF_FILE) st = BS_OK;
                (void)file.snapshot(false);
            }
            if (st != BS_OK) return failed(0, st);
            begin_batch();
        }
        for (const auto& bytes : extra) {
            if (stop_reason() != 0) return stopped();
            uint8_t record[DZFILE_RECORD_LENGTH];
            std::memcpy(record, bytes.data(), sizeof record);
            if (cmd.dry_run) {
                tell("delete " + record_words(record));
                ++count.deleted;
                continue;
            }
            registry::outcome done = registry::outcome::absent;
            int16_t st = file.remove(ac_get(record), done);
            if (st != BS_OK) return failed(0, st);
            if (done == registry::outcome::deleted) ++count.deleted;
            if (st = row_stored(); st != BS_OK) return failed(0, st);
        }
    }
    if (const int16_t st = commit_batch(); st != BS_OK) return failed(0, st);
    bar.clear();
    if (cmd.dry_run)
        complain("%s: dry run, nothing changed: %s", name, count.words(true).c_str());
    else
        complain("%s: %s", name, count.words(true).c_str());
    return count.rejected == 0 ? EXIT_DONE : EXIT_FAULT;
}

}  // namespace dz
