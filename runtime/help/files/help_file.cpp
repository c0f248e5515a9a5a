// The help text file and its index: topic headers, texts, index records, opening (with the
// index rebuilt or the pair created), appending topics and texts, and compaction on close.
#include "runtime/help/files/help_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/help/files/help_installed.h"
#include "runtime/help/format/help_compaction.h"
#include "runtime/platform/files.h"
#include "runtime/support/recfile.h"

namespace dz {
namespace {

constexpr char FORM_FEED = 0x0C;
constexpr char CTRL_Z = 0x1A;

struct help_files {
    int16_t text = -1;   // help text file handle, -1 while closed
    int16_t index = -1;  // index handle
    help_entry entry{};
    help_setup setup{};
    int16_t compact_count = 0;
    int16_t topic = 0;
    std::string base;         // base name of the open pair, for its lock and for reopening
    bool compacting = false;  // transfers fail quietly: the compaction tells it once
    bool installed = false;   // the open pair is the installed one, opened read only
    help_asker asker{};
    // One byte past the buffer stays a form feed, so no text walk can run off its end
    // whatever a damaged file put into the buffer.
    char buffer[HELP_BUFFER_SIZE + 1] = {FORM_FEED};

    constexpr help_files() { buffer[HELP_BUFFER_SIZE] = FORM_FEED; }
};

// Built by the compiler, not at start: a run that shows no help never touches the buffer's pages.
constinit help_files state;

void keep_sentinel() { state.buffer[HELP_BUFFER_SIZE] = FORM_FEED; }

// A message for the user, through the viewer's asker: said, and waited on.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char text[100];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (state.asker.tell) state.asker.tell(text);
}

// The missing-help prompt: kind 0 asks whether to create the topic (true for F10), kind 1
// says the help file cannot be created.
bool ask_create(int16_t kind) { return state.asker.missing ? state.asker.missing(kind) : false; }

// A failed transfer is told at once, except during a compaction: it gives up at the first
// failure and says so once for the whole pair, since a damaged index would otherwise ask for
// an Enter for every one of its records. errno is kept for the caller.
void transfer_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
void transfer_failed(const char* format, ...) {
    if (state.compacting) return;
    int err = errno;
    char text[100];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say("%s", text);
    errno = err;
}

struct compacting_scope {
    compacting_scope() { state.compacting = true; }
    ~compacting_scope() { state.compacting = false; }
    compacting_scope(const compacting_scope&) = delete;
    compacting_scope& operator=(const compacting_scope&) = delete;
};

int32_t clamp_length(int32_t length) { return help_clamp_length(length); }

bool seek_to(int16_t handle, long long offset) { return platform::file_seek(handle, offset, SEEK_SET) == offset; }

// The size of an open file, wide enough to compare with any unsigned 32-bit offset; -1 after
// the fsize message.
long long size_of(int16_t handle) {
    long long size = handle < 0 ? -1 : platform::file_size(handle);
    if (size < 0) transfer_failed("fsize() : Error getting status on index file");
    return size;
}

// Where a new block goes: the end of the file, while that is still a 32-bit offset.
bool end_offset(int16_t handle, uint32_t& offset) {
    long long size = size_of(handle);
    if (size < 0 || size > static_cast<long long>(UINT32_MAX)) return false;
    offset = static_cast<uint32_t>(size);
    return true;
}

// Offsets are unsigned: one of 2^31 or more lies past the file's end, never before its start.
bool inside(int16_t handle, uint32_t offset) { return size_of(handle) > static_cast<long long>(offset); }

int16_t read_hdr_on(int16_t handle, const help_entry& entry, help_setup& s) {
    s = help_setup{};
    if (!inside(handle, entry.offset)) {
        transfer_failed("read_hdr() : help does not exist");
        return 0;
    }
    if (!seek_to(handle, entry.offset)) {
        transfer_failed("read_hdr() : Seek failed (%d)", errno);
        return 0;
    }
    char hdr[HELP_HEADER_SIZE];
    errno = 0;  // a read cut short by the end of the file is no system error
    if (platform::file_read(handle, hdr, HELP_HEADER_SIZE) != HELP_HEADER_SIZE) {
        transfer_failed("read_hdr() : Read failed (%d)", errno);
        return 0;
    }
    s = help_decode_header(hdr);
    return 1;
}

int16_t write_hdr_on(int16_t handle, const help_entry& entry, const help_setup& s) {
    char hdr[HELP_HEADER_SIZE];
    help_encode_header(s, hdr);
    if (!seek_to(handle, entry.offset)) {
        transfer_failed("write_hdr() : Seek failed (%d)", errno);
        return 0;
    }
    if (platform::file_write(handle, hdr, HELP_HEADER_SIZE) != HELP_HEADER_SIZE) {
        transfer_failed("read_hdr() : Write failed (%d)", errno);
        return 0;
    }
    return 1;
}

int16_t read_help_on(int16_t handle, help_entry& entry) {
    state.buffer[0] = FORM_FEED;
    keep_sentinel();
    if (!inside(handle, entry.offset)) {
        transfer_failed("read_help() : help does not exist");
        return 0;
    }
    if (!seek_to(handle, static_cast<long long>(entry.offset) + HELP_HEADER_SIZE)) {
        transfer_failed("read_help() : Seek failed (%d)", errno);
        return 0;
    }
    errno = 0;
    long got = platform::file_read(handle, state.buffer, clamp_length(entry.length));
    if (got <= 0) {
        state.buffer[0] = FORM_FEED;
        transfer_failed("read_help() : Read failed (%d)", errno);
        return 0;
    }
    entry.length = static_cast<int32_t>(got);
    // A block cut short by the end of the file has lost its form feed: close the text here.
    if (got < HELP_BUFFER_SIZE) state.buffer[got] = FORM_FEED;
    return 1;
}

int16_t write_help_on(int16_t handle, const help_entry& entry) {
    if (!seek_to(handle, static_cast<long long>(entry.offset) + HELP_HEADER_SIZE)) {
        transfer_failed("write_help() : Seek failed (%d)", errno);
        return 0;
    }
    long n = clamp_length(entry.length);
    // A short write leaves a cut block: as much a failure as writing nothing.
    if (n == 0 || platform::file_write(handle, state.buffer, n) != n) {
        transfer_failed("read_write() : Write failed (%d)", errno);
        return 0;
    }
    return 1;
}

int16_t index_count_on(int16_t handle) {
    int32_t size = fsize(handle);
    if (size < 0) return -1;
    // Only whole records count: a record cut by an interrupted write is not read (it would
    // stop the program), and is written over by the next append.
    return static_cast<int16_t>(std::min<int32_t>(size / HELP_INDEX_RECORD - 1, 32767));
}

int16_t read_entry_on(int16_t handle, int16_t n, help_entry& entry) {
    if (n < 1 || index_count_on(handle) < n) return 0;
    unsigned char rec[HELP_INDEX_RECORD];
    recfile_read(handle, n, rec);
    entry = help_read_entry_record(rec);
    // The field is 16 bits: a 32767-byte text with its form feed is 32768, stored as 0x8000.
    entry.length = clamp_length(entry.length);
    return 1;
}

using index_record = help_index_record;
help_index_record entry_record(const help_entry& entry) { return help_entry_record(entry); }
help_index_record header_record(int16_t count) { return help_index_header(count); }

int16_t write_entry_on(int16_t handle, int16_t n, const help_entry& entry) {
    recfile_write(handle, n, entry_record(entry).bytes);
    return 1;
}

int16_t write_index_header_on(int16_t handle, int16_t count) {
    recfile_write(handle, 0, header_record(count).bytes);
    return 1;
}

// A record of the compaction's new index. Unlike every other record write, a failure here
// (a full disk) is no reason to end the program: the compaction gives up and the old pair
// stays in force.
bool put_new_index_record(int16_t handle, int16_t n, const index_record& rec) {
    long long at = static_cast<long long>(n) * HELP_INDEX_RECORD;
    return seek_to(handle, at) && platform::file_write(handle, rec.bytes, HELP_INDEX_RECORD) == HELP_INDEX_RECORD;
}

std::string with_ext(const char* base, const char* ext) { return std::string(base) + ext; }

enum class copy_result { not_opened, done, damaged, unwritable };

// Copies every topic of the old pair into the new one, in topic order, and stops at the
// first read of the old pair (damaged) or write of the new one (no room) that fails.
copy_result copy_topics(int16_t old_text, int16_t old_index, int16_t new_text, int16_t new_index) {
    compacting_scope quiet;
    if (!put_new_index_record(new_index, 0, header_record(0))) return copy_result::unwritable;
    help_entry old_entry{};
    for (int16_t n = 1; n > 0 && read_entry_on(old_index, n, old_entry); ++n) {
        help_entry new_entry{0, old_entry.length};
        if (!end_offset(new_text, new_entry.offset)) return copy_result::unwritable;
        if (!read_hdr_on(old_text, old_entry, state.setup)) return copy_result::damaged;
        if (!write_hdr_on(new_text, new_entry, state.setup)) return copy_result::unwritable;
        if (!read_help_on(old_text, old_entry)) return copy_result::damaged;
        new_entry.length = old_entry.length;
        if (!write_help_on(new_text, new_entry)) return copy_result::unwritable;
        if (!put_new_index_record(new_index, n, entry_record(new_entry))) return copy_result::unwritable;
        if (n == 32767) break;
    }
    return copy_result::done;
}

bool compact(const char* base) {
    std::string ndx = with_ext(base, ".ndx"), hlp = with_ext(base, ".hlp");
    std::string onf = with_ext(base, ".onf"), ohf = with_ext(base, ".ohf");
    // Whatever an interrupted compaction left is not part of the new pair.
    platform::file_delete(onf);
    platform::file_delete(ohf);

    int16_t old_index = -1, old_text = -1, new_index = -1, new_text = -1;
    recfile_open(ndx.c_str(), 3, HELP_INDEX_RECORD, &old_index);
    recfile_open(hlp.c_str(), 3, HELP_HEADER_SIZE, &old_text);
    recfile_open(ohf.c_str(), 2, HELP_HEADER_SIZE, &new_text);
    recfile_open(onf.c_str(), 2, HELP_INDEX_RECORD, &new_index);
    copy_result copied = copy_result::not_opened;
    if (old_index >= 0 && old_text >= 0 && new_index >= 0 && new_text >= 0)
        copied = copy_topics(old_text, old_index, new_text, new_index);
    int err = errno;
    for (int16_t h : {old_index, old_text, new_text, new_index})
        if (h >= 0) recfile_close(h);
    bool ok = copied == copy_result::done;
    // Told once for the pair, after the files are closed, so nothing is held open over the
    // message but the lock. Files that do not open have no message: the user may have no
    // right to write here, and someone else's edit must not cost every F1 a prompt.
    if (copied == copy_result::damaged) say("Help files are damaged - not compacted");
    if (copied == copy_result::unwritable) say("Help files cannot be compacted - write failed (%d)", err);

    // Rename over the old files, never delete them first: a crash between a delete and a
    // rename would lose every help text.
    if (ok && platform::file_rename(ohf, hlp) == 0) {
        platform::file_rename(onf, ndx);
        return true;
    }
    platform::file_delete(onf);
    platform::file_delete(ohf);
    return false;
}

// Several users of one directory share a program's help pair. Everything that writes it
// (storing a text or a header, adding topics, rebuilding the index, compacting, finishing an
// interrupted compaction) and the opening of the pair run under one exclusive lock on a lock
// file beside it, so that no two appends meet at one offset and no compaction swaps the pair
// under another writer. Readers between those moments read a consistent pair: a block is
// always complete before the index record that points to it, and a replaced pair stays
// intact, unlinked, for whoever still has it open. No lock is held while the user is asked
// anything, only while a pause message reports a failed transfer.
struct pair_lock {
    platform::file_lock lock;
    explicit pair_lock(const std::string& base) : lock(base + ".lck", platform::lock_wait::wait, base + ".HLP") {
        help_finish_interrupted_compaction(base.c_str());
    }
};

// Under the lock: the open handles must be the files now at the pair's names. A compaction
// by another user since they were opened renamed a new pair over them, and anything written
// to the old ones would be lost; reopen, and find the current topic's entry in the new index.
// False (after a message) when the pair can no longer be opened.
bool leave_installed();

bool reattach() {
    if (state.text < 0 || state.index < 0) return false;
    if (state.installed) return leave_installed();
    std::string hlp = with_ext(state.base.c_str(), ".HLP"), ndx = with_ext(state.base.c_str(), ".NDX");
    if (platform::file_is(state.text, hlp) && platform::file_is(state.index, ndx)) return true;
    int16_t text = -1, index = -1;
    recfile_open(hlp.c_str(), 1, HELP_HEADER_SIZE, &text);
    recfile_open(ndx.c_str(), 1, HELP_INDEX_RECORD, &index);
    if (text < 0 || index < 0) {
        if (text >= 0) recfile_close(text);
        if (index >= 0) recfile_close(index);
        say("help files cannot be reopened: %s", std::strerror(errno));
        return false;
    }
    recfile_close(state.text);
    recfile_close(state.index);
    state.text = text;
    state.index = index;
    if (state.topic > 0) read_entry_on(state.index, state.topic, state.entry);
    return true;
}

// The installed pair of base, read only; false unless both files are there (an index needs
// its header record, since an installed index is never rebuilt).
bool open_installed(const char* base) {
    std::string hlp = help_installed_path(base, ".HLP"), ndx = help_installed_path(base, ".NDX");
    if (hlp.empty()) return false;
    int16_t text = -1, index = -1;
    recfile_open_read(hlp.c_str(), HELP_HEADER_SIZE, &text);
    recfile_open_read(ndx.c_str(), HELP_INDEX_RECORD, &index);
    if (text < 0 || index < 0 || platform::file_size(index) < HELP_INDEX_RECORD) {
        if (text >= 0) recfile_close(text);
        if (index >= 0) recfile_close(index);
        return false;
    }
    state.text = text;
    state.index = index;
    state.installed = true;
    return true;
}

// Under the lock, before the first change while the installed pair is open: the current
// directory gets a pair of its own (the installed one copied, unless another user made one
// meanwhile), and the change is made there. The installed files are only ever read.
int16_t open_existing(const std::string& hlp, const std::string& ndx);

bool leave_installed() {
    std::string hlp = with_ext(state.base.c_str(), ".HLP"), ndx = with_ext(state.base.c_str(), ".NDX");
    if (!platform::file_exists(hlp) && !help_copy_installed(state.base.c_str())) {
        say("Help files cannot be copied here: %s", std::strerror(errno));
        return false;
    }
    int16_t text = state.text, index = state.index;
    if (open_existing(hlp, ndx) != 1) {
        state.text = text;
        state.index = index;
        say("help files cannot be reopened: %s", std::strerror(errno));
        return false;
    }
    recfile_close(text);
    recfile_close(index);
    state.installed = false;
    if (state.topic > 0) read_entry_on(state.index, state.topic, state.entry);
    return true;
}

int16_t add_topics(int16_t n) {
    int16_t count = index_count_on(state.index);
    if (count == -1) return 0;
    state.setup = HELP_SETUP_DEFAULT;
    state.buffer[0] = '\r';
    state.buffer[1] = '\n';
    state.buffer[2] = FORM_FEED;
    while (count < n) {
        state.entry = {0, 3};
        if (!end_offset(state.text, state.entry.offset)) return 0;
        // The block goes in before the record that points to it.
        if (!write_hdr(state.entry) || !write_help(state.entry)) return 0;
        write_entry(++count);
    }
    return 1;
}

void close_pair() {
    if (state.text >= 0) recfile_close(state.text);
    if (state.index >= 0) recfile_close(state.index);
    state.text = state.index = -1;
}

// A rebuild stopped by a failed read (its message shown) leaves no index cut short behind,
// which would stand for the whole file from then on: it goes, and the next request rebuilds.
bool rebuilt(const std::string& ndx) {
    if (build_index()) return true;
    close_pair();
    platform::file_delete(ndx);
    return false;
}

// Opens the pair that exists (rebuilding a missing index); -1 when the help text file does
// not open, 0 when the index can be neither opened nor created, -2 when its rebuild failed
// (already said), 1 when open.
int16_t open_existing(const std::string& hlp, const std::string& ndx) {
    if (recfile_open(hlp.c_str(), 1, HELP_HEADER_SIZE, &state.text) < 0) {
        state.text = -1;
        return -1;
    }
    if (recfile_open(ndx.c_str(), 1, HELP_INDEX_RECORD, &state.index) >= 0) {
        // An index without its header record was cut right after being created.
        return index_count() >= 0 || rebuilt(ndx) ? 1 : -2;
    }
    if (recfile_open(ndx.c_str(), 2, HELP_INDEX_RECORD, &state.index) >= 0) return rebuilt(ndx) ? 1 : -2;
    state.index = -1;
    close_pair();
    return 0;
}

}  // namespace

help_setup& help_current_setup() { return state.setup; }
help_entry& help_current_entry() { return state.entry; }
char* help_text_buffer() { return state.buffer; }
int16_t help_compact_count() { return state.compact_count; }
void help_set_compact_count(int16_t count) { state.compact_count = count; }
int16_t help_current_topic() { return state.topic; }
void help_set_current_topic(int16_t topic) { state.topic = topic; }
int16_t help_text_handle() { return state.text; }
bool help_pair_installed() { return state.installed; }
int16_t help_index_handle() { return state.index; }

void help_set_asker(const help_asker& asker) { state.asker = asker; }

void help_files_reset() {
    close_pair();
    state = help_files{};
}

int32_t fsize(int16_t handle) {
    long long size = size_of(handle);
    return size < 0 ? -1 : static_cast<int32_t>(std::min<long long>(size, INT32_MAX));
}

int16_t read_hdr(const help_entry& entry) { return read_hdr_on(state.text, entry, state.setup); }
int16_t write_hdr(const help_entry& entry) { return write_hdr_on(state.text, entry, state.setup); }
int16_t read_help(help_entry& entry) { return read_help_on(state.text, entry); }
int16_t write_help(const help_entry& entry) { return write_help_on(state.text, entry); }
int16_t read_entry(int16_t n) { return read_entry_on(state.index, n, state.entry); }
int16_t write_entry(int16_t n) { return write_entry_on(state.index, n, state.entry); }
int16_t index_count() { return index_count_on(state.index); }

int16_t read_index_header() {
    // An index cut below its header (a crash right after creating it) has no count to read.
    if (index_count() < 0) return 0;
    unsigned char rec[HELP_INDEX_RECORD];
    recfile_read(state.index, 0, rec);
    state.compact_count = help_read_compact_count(rec);
    return 1;
}

int16_t write_index_header() { return write_index_header_on(state.index, state.compact_count); }

int16_t build_index() {
    if (state.asker.building) state.asker.building(true);

    state.compact_count = 0;
    write_index_header();

    long long size = size_of(state.text);
    long long pos = HELP_HEADER_SIZE;  // past the first block's header
    uint32_t block = 0;
    int32_t count = 0;
    int16_t topics = 0;
    unsigned char chunk[4096];
    int failed = 0;  // errno of a failed seek or read
    while (size > 0 && pos < size && topics < 32767) {
        long got = seek_to(state.text, pos) ? platform::file_read(state.text, chunk, sizeof chunk) : -1;
        if (got < 0) failed = errno ? errno : EIO;
        if (got <= 0) break;
        long i = 0;
        for (; i < got; ++i) {
            ++count;
            if (chunk[i] == FORM_FEED) break;
        }
        if (i == got) {
            pos += got;
            continue;
        }
        help_entry e{block, std::min<int32_t>(count, HELP_BUFFER_SIZE)};
        write_entry_on(state.index, ++topics, e);
        if (pos + i + 1 > static_cast<long long>(UINT32_MAX)) break;  // no 32-bit offset beyond
        block = static_cast<uint32_t>(pos + i + 1);
        pos = static_cast<long long>(block) + HELP_HEADER_SIZE;
        count = 0;
    }
    if (state.asker.building) state.asker.building(false);
    if (failed) say("Help files are damaged - index not rebuilt: %s", std::strerror(failed));
    return failed ? 0 : 1;
}

int16_t add_empty_topics(int16_t n) {
    pair_lock lock(state.base);
    if (!reattach()) return 0;
    return add_topics(n);
}

int16_t help_open(const char* base_name, int16_t topic) {
    state.base = base_name;
    std::string hlp = with_ext(base_name, ".HLP"), ndx = with_ext(base_name, ".NDX");
    int16_t opened;
    {
        pair_lock lock(state.base);
        opened = open_existing(hlp, ndx);
        if (opened == -1 && open_installed(base_name)) opened = 1;
    }
    if (opened == 1) return 1;
    if (opened == -2) return 0;
    if (opened == 0 || !ask_create(0)) {
        if (opened == 0) ask_create(1);
        return 0;
    }
    {
        pair_lock lock(state.base);
        // Another user may have created the pair while this one was asked: add to theirs.
        opened = open_existing(hlp, ndx);
        if (opened == 1) {
            add_topics(topic);
            return 1;
        }
        if (opened == -2) return 0;
        if (opened == -1 && recfile_open(hlp.c_str(), 2, HELP_HEADER_SIZE, &state.text) >= 0) {
            if (platform::file_exists(ndx)) platform::file_delete(ndx);
            if (recfile_open(ndx.c_str(), 2, HELP_INDEX_RECORD, &state.index) >= 0) {
                write_index_header();
                add_topics(topic);
                return 1;
            }
            state.index = -1;
            recfile_close(state.text);
        }
        state.text = -1;
    }
    ask_create(1);
    return 0;
}

int16_t help_close(const char* base_name) {
    pair_lock lock(base_name);
    state.base = base_name;
    if (state.installed) {
        // Only read: nothing to compact, and no count of this directory's pair to reload.
        recfile_close(state.text);
        recfile_close(state.index);
        state.text = state.index = -1;
        state.installed = false;
        return 1;
    }
    // The count that decides is the one of the pair now in force, not of one replaced since.
    if (state.index >= 0 && state.text >= 0) reattach();
    // An index cut below its header keeps the count in memory.
    if (state.index >= 0) (void)read_index_header();
    close_pair();
    if (state.compact_count <= HELP_COMPACT_LIMIT) return 1;
    if (!compact(base_name)) return 0;
    // The count in memory follows the index just written, so the next edit of this run raises
    // it again and its dead block goes at the next close.
    state.compact_count = 0;
    return 1;
}

int16_t store_topic_text(int16_t (*place_text)()) {
    pair_lock lock(state.base);
    if (!reattach()) {
        place_text();  // the scratch file is still read and removed
        return 0;
    }
    // The count raised is the index's own: the one in memory is of the last pair closed, 0 in a
    // run that closed none, and would turn a stored 40 into 43 and compact what must stay.
    (void)read_index_header();
    if (state.compact_count < HELP_COMPACT_LIMIT) {
        if (state.entry.length >= HELP_COMPACT_LIMIT) {
            state.compact_count = HELP_COMPACT_LIMIT + 1;
        } else {
            state.compact_count = static_cast<int16_t>(state.compact_count + state.entry.length);
            if (state.compact_count < HELP_COMPACT_LIMIT) state.compact_count += HELP_COMPACT_LIMIT;
        }
        write_index_header();
    }
    uint32_t offset = 0;
    bool at_end = end_offset(state.text, offset);
    int32_t n = std::clamp<int32_t>(place_text(), 0, HELP_TEXT_MAX);
    if (!at_end) return 0;
    state.buffer[n] = FORM_FEED;
    keep_sentinel();
    help_entry fresh{offset, n + 1};
    // Header and text first, the index record last: a failed write leaves the old text in force.
    if (!write_hdr(fresh) || !write_help(fresh)) return 0;
    state.entry = fresh;
    write_entry(state.topic);
    return 1;
}

int16_t store_topic_header() {
    pair_lock lock(state.base);
    if (!reattach()) return 0;
    return write_hdr(state.entry);
}

int16_t read_text_file(const char* name) {
    int16_t handle = -1;
    recfile_open(name, 3, 10, &handle);
    int32_t size = fsize(handle);
    if (size > HELP_TEXT_MAX) say("cannot read more than %d bytes, read truncated", HELP_TEXT_MAX);
    long count = 0;
    if (size >= 0 && seek_to(handle, 0)) {
        count = platform::file_read(handle, state.buffer, std::min<int32_t>(size, HELP_TEXT_MAX));
        if (count < 0) count = 0;
    }
    if (handle >= 0) recfile_close(handle);
    if (count > 0 && state.buffer[count - 1] == CTRL_Z) --count;
    state.buffer[count] = FORM_FEED;
    keep_sentinel();
    for (char* p = state.buffer; *p != FORM_FEED; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool keep = c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c < 127);
        if (!keep) *p = ' ';
    }
    return static_cast<int16_t>(count);
}

int16_t write_text_file(const char* name, int32_t n) {
    int16_t handle = -1;
    if (recfile_open(name, 2, 10, &handle) < 0) return 0;
    bool ok = true;
    if (n >= 2) {
        long want = std::min<int32_t>(n - 1, HELP_BUFFER_SIZE);
        ok = seek_to(handle, 0) && platform::file_write(handle, state.buffer, want) == want;
    }
    recfile_close(handle);
    return ok ? 1 : 0;
}

}  // namespace dz
