#include "runtime/data/record/btrv.h"

#include <cstring>
#include <string>

#include "runtime/base/fatal.h"
#include "runtime/data/record/engine_wait.h"
#include "runtime/data/record/position_block.h"
#include "runtime/data/record/record_call.h"
#include "runtime/data/record/record_engine.h"

namespace dz {

namespace {

// An open file as the core keeps it: the engine's open and the caller's place in the file.
struct core_file {
    engine_file* file = nullptr;
    record_position at;
    bool in_snapshot = false;
};

struct binding_state {
    btrv_engine_chooser chooser = nullptr;
    record_engine* engine = nullptr;
    bool chosen = false;
    open_file_table<core_file> files;
    std::string refusal;  // why the core refused the call being made
    std::string reason;   // why the last call failed (btrv_failure_reason)
};
binding_state binding;

record_engine* engine() {
    if (!binding.chosen) {
        // A wiring fault, never a user's: no engine is guessed for the program.
        if (!binding.chooser) fatal("record manager called before an engine was installed");
        binding.engine = binding.chooser();
        binding.chosen = true;
    }
    return binding.engine;
}

// Runs an engine call; an exception from inside the engine is a failed call, never one that
// unwinds through the callers of the record manager.
template <typename F>
int16_t guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return BS_IO_ERROR;
    }
}

// The failure's reason of a call: cleared before it, kept only when it failed (the engine's
// words, or why the core refused it), so what is said after a failure is never the reason of
// an earlier one.
template <typename F>
int16_t with_reason(record_engine& e, F&& call) {
    binding.reason.clear();
    binding.refusal.clear();
    (void)e.take_failure_reason();  // one left by a call outside the record manager is not this call's
    const int16_t st = call();
    std::string why = e.take_failure_reason();
    if (why.empty()) why = std::move(binding.refusal);
    if (st != BS_OK) binding.reason = std::move(why);
    return st;
}

// A change refused on a file opened for reading only, with the file's reason.
int16_t refused_read_only(engine_file& file) {
    binding.refusal = file.read_only_reason();
    return BS_ACCESS_DENIED;
}

// A call on one open file outside btrv's operations: refused as btrv refuses it when no engine
// can start or the file is not open, its failure's reason kept as btrv keeps it.
template <typename F>
int16_t file_call(void* position_block, F&& call) noexcept {
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        if (!e) return BS_NOT_STARTED;
        core_file* f = binding.files.find(position_block);
        if (!f) return BS_NOT_OPEN;
        return with_reason(*e, [&] { return call(*f); });
    });
}

bool is_write(int16_t op) { return op == B_INSERT || op == B_UPDATE || op == B_DELETE; }

int16_t close_file(void* pb, core_file& f) {
    const int16_t st = f.file->close();
    binding.files.remove(&f, pb);
    return st;
}

int16_t open_file(record_engine& e, void* pb, const void* key_buffer) {
    if (!pb) return BS_NOT_OPEN;
    const std::string name = file_name_of(key_buffer);
    if (name.empty()) return BS_BAD_FILE_NAME;
    engine_file* file = nullptr;
    if (int16_t st = e.open(name, file); st != BS_OK) return st;
    if (core_file* old = binding.files.find(pb)) close_file(pb, *old);
    auto f = std::make_unique<core_file>();
    f->file = file;
    binding.files.add(std::move(f), pb);
    return BS_OK;
}

int16_t create_file(record_engine& e, const void* data, const int16_t* data_length, const void* key_buffer) {
    if (!data || !data_length) return BS_BUFFER_SHORT;
    file_layout layout;
    const auto* fspec = static_cast<const uint8_t*>(data);
    if (int16_t st = parse_file_spec(fspec, *data_length, layout); st != BS_OK) return st;
    const std::string name = file_name_of(key_buffer);
    if (name.empty()) return BS_BAD_FILE_NAME;
    return e.create(name, layout, stored_description(fspec, layout));
}

int16_t get(core_file& f, read_kind kind, bool lock, void* data, int16_t* data_length, void* key_buffer,
            int16_t key) {
    const file_layout& layout = f.file->layout;
    read_request r;
    if (int16_t st = start_read(f.at, layout, kind, key, data, data_length, key_buffer, r); st != BS_OK) return st;
    found_record row;
    if (int16_t st = f.file->find(r, lock, row); st != BS_OK) return st;
    return give_record(f.at, layout, r, row, data, data_length, key_buffer);
}

std::vector<key_bytes> encode_keys(const file_layout& layout, const uint8_t* rec) {
    std::vector<key_bytes> enc(layout.keys.size());
    for (size_t k = 0; k < layout.keys.size(); ++k) record_key(layout.keys[k], rec, enc[k]);
    return enc;
}

// Insert and update: the record whole, a key to stand on, then the engine's write; the
// position goes to the record as stored and its key value to the caller.
int16_t write(core_file& f, int16_t op, const void* data, const int16_t* data_length, void* key_buffer,
              int16_t key) {
    const file_layout& layout = f.file->layout;
    if (op == B_UPDATE && !f.at.on_record) return BS_NO_POSITION;
    if (!data || !data_length || *data_length < layout.record_length) return BS_BUFFER_SHORT;
    if (key < 0 || key >= static_cast<int>(layout.keys.size())) return BS_BAD_KEY_NUMBER;
    const auto* rec = static_cast<const uint8_t*>(data);
    const std::vector<key_bytes> enc = encode_keys(layout, rec);
    stored_record out;
    const int16_t st = op == B_INSERT ? f.file->insert(rec, enc, out) : f.file->update(f.at.id, rec, enc, out);
    if (st != BS_OK) return st;
    if (out.seqs.size() != enc.size()) return BS_IO_ERROR;
    const auto k = static_cast<size_t>(key);
    f.at.stand_on(key, enc[k], out.seqs[k], out.id);
    reply_key(layout, key, rec, key_buffer);
    return BS_OK;
}

int16_t erase(core_file& f) {
    if (!f.at.on_record) return BS_NO_POSITION;
    const int16_t st = f.file->erase(f.at.id);
    if (st == BS_OK) f.at.on_record = false;  // the position stays: next and previous go on from here
    return st;
}

int16_t stat(core_file& f, void* data, int16_t* data_length) {
    const file_layout& layout = f.file->layout;
    if (!data || !data_length || *data_length < spec_used_length(layout)) return BS_BUFFER_SHORT;
    int64_t records = 0;
    if (int16_t st = f.file->count(records); st != BS_OK) return st;
    return stat_reply(f.file->fspec, layout, records, data, data_length);
}

int16_t call(record_engine& e, int16_t operation, void* pb, void* data, int16_t* data_length, void* key_buffer,
             int16_t key) {
    const record_operation o = decode_operation(operation);
    if (o.op == B_OPEN) return o.lock ? BS_BAD_OPERATION : open_file(e, pb, key_buffer);
    if (o.op == B_CREATE) return o.lock ? BS_BAD_OPERATION : create_file(e, data, data_length, key_buffer);
    core_file* f = binding.files.find(pb);
    if (!f) return BS_NOT_OPEN;
    const bool read_only = f->file->read_only();
    // No locks in a snapshot, and no write that would end it.
    if (f->in_snapshot && is_write(o.op)) return BS_BAD_OPERATION;
    // Opened for reading only: no locks either, and every write refused.
    if (read_only && is_write(o.op)) return refused_read_only(*f->file);
    read_kind kind;
    if (read_kind_of(o.op, kind))
        return get(*f, kind, o.lock && !f->in_snapshot && !read_only, data, data_length, key_buffer, key);
    switch (o.op) {
        case B_CLOSE: return close_file(pb, *f);
        case B_STAT: return stat(*f, data, data_length);
        case B_INSERT:
        case B_UPDATE: return write(*f, o.op, data, data_length, key_buffer, key);
        case B_DELETE: return erase(*f);
        case B_UNLOCK: return f->file->unlock();
        default: return BS_BAD_OPERATION;  // no engine sees an operation the core does not know
    }
}

}  // namespace

namespace {
bool write_in_doubt = false;
}  // namespace

bool btrv_write_in_doubt() noexcept { return write_in_doubt; }

int16_t btrv(int16_t operation, void* position_block, void* data, int16_t* data_length, void* key_buffer,
             int16_t key_number) noexcept {
    write_in_doubt = false;
    return guarded([&]() -> int16_t {
        binding.reason.clear();
        record_engine* e = engine();
        if (!e) return BS_NOT_STARTED;
        const int16_t st = with_reason(
            *e, [&] { return call(*e, operation, position_block, data, data_length, key_buffer, key_number); });
        write_in_doubt = e->take_write_in_doubt();
        return st;
    });
}

std::string btrv_failure_reason() { return binding.reason; }

void btrv_failure_reason_told() noexcept {
    if (binding.engine) binding.engine->failure_reason_told();
}

int16_t btrv_remove_file(const char* name) noexcept {
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        if (!e) return BS_NOT_STARTED;
        if (!name || !*name) return BS_BAD_FILE_NAME;
        return with_reason(*e, [&] { return e->remove(name); });
    });
}

int16_t btrv_integrity_check(void* position_block, char* report, size_t report_size) noexcept {
    if (report && report_size > 0) report[0] = '\0';
    return file_call(position_block, [&](core_file& f) {
        std::string words;
        const int16_t st = f.file->check(words);
        if (report && report_size > 0) {
            const size_t n = words.size() < report_size - 1 ? words.size() : report_size - 1;
            std::memcpy(report, words.data(), n);
            report[n] = '\0';
        }
        return st;
    });
}

int16_t btrv_snapshot(void* position_block, bool on) noexcept {
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        if (!e) return BS_NOT_STARTED;
        core_file* f = binding.files.find(position_block);
        if (!f) return BS_NOT_OPEN;
        if (on == f->in_snapshot) return BS_OK;
        // Beginning one keeps its reason (why the file cannot be read); ending one does not:
        // ending a snapshot after a failed read must not take that read's reason away.
        const int16_t st = on ? with_reason(*e, [&] { return f->file->snapshot(on); }) : f->file->snapshot(on);
        // Turned off even when ending it failed: the engine's snapshot is gone either way.
        if (st == BS_OK || !on) f->in_snapshot = on;
        return st;
    });
}

// A write outside btrv's operations, as btrv makes one: the reason of its failure kept for
// btrv_failure_reason, and whether a lost answer leaves it in doubt.
template <typename Write>
int16_t write_call(void* position_block, Write write) noexcept {
    write_in_doubt = false;
    return guarded([&]() -> int16_t {
        binding.reason.clear();
        binding.refusal.clear();
        record_engine* e = engine();
        if (!e) return BS_NOT_STARTED;
        (void)e->take_failure_reason();
        core_file* f = binding.files.find(position_block);
        if (!f) return BS_NOT_OPEN;
        const int16_t st = write(*f);
        std::string why = e->take_failure_reason();
        if (why.empty()) why = std::move(binding.refusal);
        if (st != BS_OK) binding.reason = std::move(why);
        write_in_doubt = e->take_write_in_doubt();
        return st;
    });
}

int16_t btrv_batch(void* position_block, bool on) noexcept {
    return write_call(position_block, [&](core_file& f) { return f.file->batch(on); });
}

int16_t btrv_insert_many(void* position_block, const uint8_t* records, int count, int16_t* statuses) noexcept {
    return write_call(position_block, [&](core_file& f) -> int16_t {
        if (f.in_snapshot) return BS_BAD_OPERATION;
        if (f.file->read_only()) {
            binding.refusal = f.file->read_only_reason();
            return BS_ACCESS_DENIED;
        }
        if (count < 0 || (count > 0 && (!records || !statuses))) return BS_BUFFER_SHORT;
        const file_layout& layout = f.file->layout;
        std::vector<const uint8_t*> recs;
        std::vector<std::vector<key_bytes>> keys;
        for (int i = 0; i < count; ++i) {
            recs.push_back(records + static_cast<size_t>(i) * static_cast<size_t>(layout.record_length));
            keys.push_back(encode_keys(layout, recs.back()));
        }
        std::vector<int16_t> st;
        const int16_t call_st = f.file->insert_many(recs, keys, st);
        f.at.on_record = false;
        if (call_st != BS_OK) return call_st;
        if (st.size() != recs.size()) return BS_IO_ERROR;
        for (int i = 0; i < count; ++i) statuses[i] = st[static_cast<size_t>(i)];
        return BS_OK;
    });
}

int16_t btrv_history_state(void* position_block, bool& on) noexcept {
    on = false;
    return file_call(position_block, [&](core_file& f) { return f.file->history_state(on); });
}

int16_t btrv_history(void* position_block, const std::string& since, std::vector<history_entry>& entries) noexcept {
    entries.clear();
    return file_call(position_block, [&](core_file& f) { return f.file->history_list(since, entries); });
}

int16_t btrv_history_prune(void* position_block, const std::string& before, int64_t& removed) noexcept {
    removed = 0;
    return file_call(position_block, [&](core_file& f) {
        if (f.in_snapshot) return BS_BAD_OPERATION;
        if (f.file->read_only()) return refused_read_only(*f.file);
        return f.file->history_prune(before, removed);
    });
}

int16_t btrv_publish_view(void* position_block, const record_view& view) noexcept {
    return file_call(position_block, [&](core_file& f) {
        if (f.file->read_only()) return refused_read_only(*f.file);
        return f.file->publish_view(view);
    });
}

bool btrv_read_only(void* position_block) noexcept {
    return guarded([&]() -> int16_t {
               record_engine* e = engine();
               if (!e) return 0;
               const core_file* f = binding.files.find(position_block);
               return f && f->file->read_only() ? 1 : 0;
           }) == 1;
}

void btrv_idle() noexcept {
    guarded([&]() -> int16_t {
        if (binding.chosen && binding.engine) binding.engine->idle();
        return BS_OK;
    });
}

std::string btrv_exit_words() noexcept {
    try {
        return binding.chosen && binding.engine ? binding.engine->exit_words() : std::string();
    } catch (...) {
        return {};
    }
}

void btrv_use_engine(record_engine* engine) {
    binding.engine = engine;
    binding.chosen = true;
}

void btrv_choose_engine_with(btrv_engine_chooser chooser) { binding.chooser = chooser; }

void btrv_set_wait_hook(btrv_wait_hook hook) { installed_wait_hook() = hook; }

void btrv_reset() {
    binding.chooser = nullptr;
    binding.engine = nullptr;
    binding.chosen = false;
    binding.refusal.clear();
    binding.reason.clear();
}

}  // namespace dz
