#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/file/csv.h"
#include "apps/file/file_command.h"
#include "apps/file/local_time.h"
#include "apps/file/registry.h"
#include "apps/file/script_text.h"
#include "runtime/data/access/registry_place.h"

namespace dz {

namespace {

const char* op_name(history_op op) {
    switch (op) {
        case history_op::add: return "add";
        case history_op::change: return "change";
        default: return "delete";
    }
}

// A record of the history as an area-code record: its three fields, as an export writes them.
struct shown_record {
    bool present = false;
    bool ours = false;  // 20 bytes, an area-code record
    std::string area_code, state, city;
};

shown_record shown(bool present, const std::vector<uint8_t>& bytes) {
    shown_record r;
    r.present = present;
    if (!present) return r;
    r.ours = bytes.size() == static_cast<size_t>(DZFILE_RECORD_LENGTH);
    if (!r.ours) return r;
    r.area_code = std::to_string(ac_get(bytes.data()));
    r.state = field_utf8(bytes.data() + STATE_POS, STATE_LEN);
    r.city = field_utf8(bytes.data() + CITY_POS, CITY_LEN);
    return r;
}

std::string words(const shown_record& r, size_t size) {
    if (!r.ours) return "(a record of " + std::to_string(size) + " bytes)";
    std::string out;
    csv_append_record(out, {r.area_code, r.state, r.city});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string json_record(const shown_record& r) {
    if (!r.present || !r.ours) return "null";
    return "{\"area_code\": " + r.area_code + ", \"state\": " + json_string(r.state) +
           ", \"city\": " + json_string(r.city) + "}";
}

int16_t area_of(const std::vector<uint8_t>& bytes) {
    return bytes.size() == static_cast<size_t>(DZFILE_RECORD_LENGTH) ? ac_get(bytes.data()) : -1;
}

// A --since or --prune bound: a date (its midnight, UTC) or an instant (local_time.h).
bool bound_of(const std::string& text, std::string& bound) {
    unix_seconds at = 0;
    if (!parse_instant(text, at) && !parse_instant(text + "T00:00:00Z", at)) return false;
    bound = history_time(at);
    return !bound.empty();
}

// The records one entry stands between: bytes as area-code records.
bool as_record(const std::vector<uint8_t>& bytes, uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    if (bytes.size() != sizeof record) return false;
    std::memcpy(record, bytes.data(), sizeof record);
    return true;
}

}  // namespace

int run_history(const file_command& cmd) {
    std::string since, before;
    if (!cmd.since.empty() && !bound_of(cmd.since, since)) {
        complain("history: --since '%s': not a date such as 2026-07-01 or a time such as 2026-07-01T17:00:00Z",
                 cmd.since.c_str());
        return EXIT_USAGE;
    }
    if (!cmd.prune_before.empty() && !bound_of(cmd.prune_before, before)) {
        complain("history: --prune '%s': not a date such as 2026-07-01 or a time such as 2026-07-01T17:00:00Z",
                 cmd.prune_before.c_str());
        return EXIT_USAGE;
    }
    registry file;
    if (!open_registry(file, false)) return EXIT_FAULT;
    const std::string data_name = registry_file_name();
    bool on = false;
    int16_t st = file.history_state(on);
    if (st != BS_OK) {
        complain_status(st);
        return EXIT_FAULT;
    }
    if (!on) {
        complain("%s: no history is kept yet: it begins with the next change by this version", data_name.c_str());
        return cmd.prune_before.empty() ? EXIT_DONE : EXIT_FAULT;
    }
    if (!cmd.prune_before.empty()) {
        int64_t removed = 0;
        st = file.history_prune(before, removed);
        if (st != BS_OK) {
            const registry_place place = describe_registry(data_name.c_str());
            // On the server the history is the registry owners' to prune, and theirs alone.
            if (st == BS_ACCESS_DENIED && place.on_server)
                complain("%s: history not pruned: only a role that owns the registry may prune it",
                         data_name.c_str());
            else
                complain("%s: history not pruned: %s", data_name.c_str(), status_text(st).c_str());
            return EXIT_FAULT;
        }
        complain("%s: %" PRId64 " history %s before %s removed", data_name.c_str(), removed,
                 removed == 1 ? "entry" : "entries", before.c_str());
        return EXIT_DONE;
    }
    std::vector<history_entry> entries;
    st = file.history(since, entries);
    if (st != BS_OK) {
        complain_status(st);
        return EXIT_FAULT;
    }
    std::string out;
    if (cmd.format == lookup_format::csv)
        csv_append_record(out, {"id", "time", "who", "operation", "before_area_code", "before_state",
                                "before_city", "after_area_code", "after_state", "after_city"});
    if (cmd.format == lookup_format::json) out += "[";
    int shown_count = 0;
    for (const auto& e : entries) {
        if (cmd.area_code >= 0 && area_of(e.before) != cmd.area_code && area_of(e.after) != cmd.area_code)
            continue;
        const shown_record b = shown(e.has_before, e.before), a = shown(e.has_after, e.after);
        const std::string id = std::to_string(e.id);
        switch (cmd.format) {
            case lookup_format::text: {
                std::string what = op_name(e.op);
                if (e.has_before) what += " " + words(b, e.before.size());
                if (e.has_before && e.has_after) what += " ->";
                if (e.has_after) what += " " + words(a, e.after.size());
                out += id + "  " + e.time + "  " + e.who + "  " + what + "\n";
                break;
            }
            case lookup_format::csv:
                csv_append_record(out, {id, e.time, e.who, op_name(e.op), b.area_code, b.state, b.city,
                                        a.area_code, a.state, a.city});
                break;
            case lookup_format::json:
                out += std::string(shown_count == 0 ? "\n  {" : ",\n  {") + "\"id\": " + id +
                       ", \"time\": " + json_string(e.time) + ", \"who\": " + json_string(e.who) +
                       ", \"operation\": \"" + op_name(e.op) + "\", \"before\": " + json_record(b) +
                       ", \"after\": " + json_record(a) + "}";
                break;
        }
        ++shown_count;
    }
    if (cmd.format == lookup_format::json) out += shown_count == 0 ? "]\n" : "\n]\n";
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        complain("standard output: %s", std::strerror(errno));
        return EXIT_FAULT;
    }
    return EXIT_DONE;
}

int run_revert(const file_command& cmd) {
    registry file;
    if (!open_registry(file, false)) return EXIT_FAULT;
    if (const int16_t st = file.publish_view(); st != BS_OK && st != BS_ACCESS_DENIED) {
        complain_status(st);
        return EXIT_FAULT;
    }
    const std::string data_name = registry_file_name();
    std::vector<history_entry> entries;
    int16_t st = file.history("", entries);
    if (st != BS_OK && st != BS_BAD_OPERATION) {
        complain_status(st);
        return EXIT_FAULT;
    }
    const history_entry* entry = nullptr;
    for (const auto& e : entries)
        if (e.id == cmd.entry_id) entry = &e;
    if (!entry) {
        complain("revert: %s: no history entry %" PRId64, data_name.c_str(), cmd.entry_id);
        return EXIT_FAULT;
    }
    uint8_t before[DZFILE_RECORD_LENGTH] = {}, after[DZFILE_RECORD_LENGTH] = {};
    if ((entry->has_before && !as_record(entry->before, before)) ||
        (entry->has_after && !as_record(entry->after, after))) {
        complain("revert: entry %" PRId64 ": not a change of an area-code record", entry->id);
        return EXIT_FAULT;
    }
    // The record the entry left is where the revert starts: the after of an add or a change,
    // none after a delete (then the deleted record's area code must be free).
    const int16_t at = entry->has_after ? ac_get(after) : ac_get(before);
    uint8_t now[DZFILE_RECORD_LENGTH];
    st = file.read_locked(at, now);
    if (st != BS_OK && st != BS_KEY_NOT_FOUND) {
        complain_status(st);
        return EXIT_FAULT;
    }
    const bool there = st == BS_OK;
    const bool as_left = entry->has_after ? there && std::memcmp(now, after, sizeof now) == 0 : !there;
    if (!as_left && !cmd.force) {
        if (there) (void)file.unlock();
        const std::string was = there ? words(shown(true, std::vector<uint8_t>(now, now + sizeof now)), sizeof now)
                                      : std::string("no record");
        complain("revert: entry %" PRId64
                 ": area code %d has changed since (now %s); --force reverts it all the same",
                 entry->id, at, was.c_str());
        return EXIT_FAULT;
    }
    if (!entry->has_before && !there) {  // an add whose record is gone already (only with --force)
        std::printf("entry %" PRId64 ": nothing to revert: area code %d holds no record\n", entry->id, at);
        return EXIT_DONE;
    }
    // The opposite of the entry, as a new change (recorded in turn).
    const auto text_of = [](const uint8_t(&r)[DZFILE_RECORD_LENGTH]) {
        return words(shown(true, std::vector<uint8_t>(r, r + sizeof r)), sizeof r);
    };
    std::string what;
    if (!entry->has_before)
        what = text_of(after) + " deleted";
    else if (!entry->has_after)
        what = text_of(before) + " added back";
    else
        what = text_of(after) + " -> " + text_of(before);
    if (entry->has_before) {
        st = there ? file.write_locked(before) : file.add(before);
    } else {
        st = file.delete_locked();
    }
    if (st != BS_OK) {
        // Worded before the unlock, a call of its own that would take the write's reason away.
        const std::string why = status_text(st);
        if (there) (void)file.unlock();
        complain("revert: entry %" PRId64 ": not written: %s: %s", entry->id, data_name.c_str(), why.c_str());
        return EXIT_FAULT;
    }
    std::printf("reverted entry %" PRId64 ": %s\n", entry->id, what.c_str());
    return EXIT_DONE;
}

}  // namespace dz
