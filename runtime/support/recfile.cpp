#include "runtime/support/recfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/entry/text.h"
#include "runtime/platform/files.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "runtime/base/fatal.h"

namespace dz {

namespace {

struct recfile_slot {
    int16_t handle;
    int16_t record_length;
};

struct recfile_state {
    recfile_slot table[RECFILE_SLOTS]{};
    int16_t initialised = -1;
} state;

struct abort_texts {
    const char* not_initialised;
    const char* negative;
    const char* unknown;
    const char* position;
    const char* transfer;
};

constexpr abort_texts read_aborts = {
    "ABORT (2): Attempted to Read from a file before it was Opened.",
    "ABORT (3): Attempted to Read from a file before it was Opened.",
    "ABORT (4): Attempted to Read from a file before it was Opened.",
    "ABORT (5): Attempted to Access Non-Existant Data Record.",
    "ABORT (6): Attempt to Read Data Record Failed.",
};

constexpr abort_texts write_aborts = {
    "ABORT (7): Attempt to Write to a file before it was Opened.",
    "ABORT (8): Attempt to Write to a file before it was Opened.",
    "ABORT (9): Attempt to Write to a file before it was Opened.",
    "ABORT (10): Attempted to Access Non-Existant Data Record.",
    "ABORT (11): Attempt to Write Data Record failed.",
};

// The slot of a handle for a record operation, after the checks every operation shares.
const recfile_slot& checked_slot(int16_t handle, const abort_texts& texts) {
    if (state.initialised == -1) fatal("%s", texts.not_initialised);
    if (handle < 0) fatal("%s", texts.negative);
    for (const auto& slot : state.table)
        if (slot.handle == handle) return slot;
    fatal("%s", texts.unknown);
}

// Positions the file at the record; the product is 32-bit as the records are addressed.
void seek_record(const recfile_slot& slot, int16_t record_number, const abort_texts& texts) {
    int32_t offset = static_cast<int32_t>(record_number) * static_cast<int32_t>(slot.record_length);
    if (platform::file_seek(slot.handle, offset, SEEK_SET) < 0) fatal("%s", texts.position);
}

void fatal_dialog(int16_t width, const std::string& line4) {
    win_open(9, 15, 7, width);
    win_border(box_style, 1);
    static constexpr char title[] = " Fatal Error ";
    win_puts(2, static_cast<int16_t>((width - 1 - (sizeof title - 1)) / 2), 2, "%s", title);
    win_hdivider(3, 1, 1, width);
    win_puts(4, 2, 1, "%s", line4.c_str());
}

void finish_dialog(const char* line5) {
    win_puts(5, 2, 1, "%s", line5);
    win_puts(6, 2, 1, "%s", " Press <RETURN> to continue.");
    while (get_key() != KEY_ENTER) {
    }
    win_close();
}

std::string upper(const std::string& text) {
    std::string copy = text;
    str_upper(copy.data());
    return copy;
}

}  // namespace

namespace {

// Opens path into a free slot of the table; the handle, or -1 (nothing reported).
int16_t open_in_table(const char* path, platform::open_mode how, int16_t record_length) {
    if (state.initialised == -1) {
        for (auto& slot : state.table) slot.handle = -1;
        state.initialised = 0;
    }
    recfile_slot* free_slot = nullptr;
    for (auto& slot : state.table) {
        if (slot.handle == -1) {
            free_slot = &slot;
            break;
        }
    }
    if (!free_slot) fatal("ABORT (1): Tried to Open Too Many files.");
    if (!path) return -1;
    int fd = platform::file_open(path, how);
    if (fd > INT16_MAX) {
        // The table keeps 16-bit handles; a descriptor beyond that cannot be stored.
        platform::file_close(fd);
        fd = -1;
    }
    if (fd < 0) return -1;
    free_slot->handle = static_cast<int16_t>(fd);
    free_slot->record_length = record_length;
    return static_cast<int16_t>(fd);
}

}  // namespace

int16_t recfile_open(const char* path, int16_t mode, int16_t record_length, int16_t* handle) {
    if (path && mode != 1 && mode != 2 && mode != 3) {
        std::fputs("\nBad open mode specified", stderr);
        std::fflush(stderr);
        std::fprintf(stderr, " (file %s) \n", path);
        std::fflush(stderr);
        get_key();
        mode = 2;
    }
    int16_t result = open_in_table(path, mode == 2 ? platform::open_mode::create : platform::open_mode::read_write,
                                   record_length);
    if (handle) *handle = result;
    return result;
}

int16_t recfile_open_read(const char* path, int16_t record_length, int16_t* handle) {
    int16_t result = open_in_table(path, platform::open_mode::read, record_length);
    if (handle) *handle = result;
    return result;
}

int16_t recfile_read(int16_t handle, int16_t record_number, void* buffer) {
    const recfile_slot& slot = checked_slot(handle, read_aborts);
    seek_record(slot, record_number, read_aborts);
    long got = slot.record_length > 0 ? platform::file_read(slot.handle, buffer, slot.record_length) : 0;
    if (got != slot.record_length) fatal("%s", read_aborts.transfer);
    return static_cast<int16_t>(got);
}

int16_t recfile_write(int16_t handle, int16_t record_number, const void* buffer) {
    const recfile_slot& slot = checked_slot(handle, write_aborts);
    seek_record(slot, record_number, write_aborts);
    long put = slot.record_length > 0 ? platform::file_write(slot.handle, buffer, slot.record_length) : 0;
    if (put != slot.record_length) fatal("%s", write_aborts.transfer);
    return static_cast<int16_t>(put);
}

void recfile_close(int16_t handle) {
    if (state.initialised == -1 || handle == -1) return;
    bool closed = false;
    for (auto& slot : state.table) {
        if (slot.handle != handle) continue;
        // A caller that closed the descriptor itself may have let a later open reuse it in a
        // second slot; the descriptor is closed once and every such slot freed.
        if (!closed) platform::file_close(handle);
        closed = true;
        slot.handle = -1;
    }
}

void recfile_reset() {
    recfile_close_all();
    state = recfile_state{};
}

void recfile_close_all() {
    if (state.initialised == -1) return;
    for (const auto& slot : state.table) recfile_close(slot.handle);
}

void recfile_in_use_dialog(const char* path) {
    std::string whole = path ? path : "";
    auto slash = whole.rfind('/');
    std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    fatal_dialog(48, " " + upper(name) + " is in use elsewhere.");
    finish_dialog("        Please try again later.");
}

void recfile_access_dialog(const char* path) {
    fatal_dialog(58, " " + upper(path ? path : "") + " could not be accessed.");
    finish_dialog(" Please check your directory permissions.");
}

}  // namespace dz
