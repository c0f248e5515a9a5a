// The caller's 128-byte position block names an open file of an engine: a mark, the
// file's slot in the engine's table of open files and that slot's generation, so that
// a block kept after its file closed (or copied before) names nothing. The engine keeps
// everything else about the file itself; the rest of the block stays zero.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/data/record/btrv.h"

namespace dz {

constexpr uint8_t POSITION_MARK[4] = {'D', 'Z', 'P', 'B'};
constexpr int POSITION_SLOT = 4;
constexpr int POSITION_GENERATION = 8;
constexpr int POSITION_NAMED = 12;  // the bytes that name the file

// An engine's open files, each found again through the position block that names it.
template <typename File>
class open_file_table {
public:
    // The open file the block names, or nullptr.
    File* find(const void* position_block) const {
        const auto* pb = static_cast<const uint8_t*>(position_block);
        if (!pb || std::memcmp(pb, POSITION_MARK, 4) != 0) return nullptr;
        uint32_t slot, generation;
        std::memcpy(&slot, pb + POSITION_SLOT, 4);
        std::memcpy(&generation, pb + POSITION_GENERATION, 4);
        if (slot >= slots_.size() || !slots_[slot].file || slots_[slot].generation != generation) return nullptr;
        return slots_[slot].file.get();
    }

    // Keeps the file and writes the block that names it (the rest of the block zeroed).
    void add(std::unique_ptr<File> file, void* position_block) {
        size_t slot = 0;
        while (slot < slots_.size() && slots_[slot].file) ++slot;
        if (slot == slots_.size()) slots_.emplace_back();
        slots_[slot].file = std::move(file);
        slots_[slot].generation = next_generation_++;
        auto* pb = static_cast<uint8_t*>(position_block);
        std::memset(pb, 0, POSITION_BLOCK_SIZE);
        std::memcpy(pb, POSITION_MARK, 4);
        const auto slot32 = static_cast<uint32_t>(slot);
        std::memcpy(pb + POSITION_SLOT, &slot32, 4);
        std::memcpy(pb + POSITION_GENERATION, &slots_[slot].generation, 4);
    }

    // Closes the file; the block then names nothing.
    void remove(const File* file, void* position_block) {
        for (auto& s : slots_)
            if (s.file.get() == file) s.file.reset();
        std::memset(position_block, 0, POSITION_NAMED);
    }

    // True when `test` holds for one of the open files.
    template <typename Test>
    bool any(Test test) const {
        for (const auto& s : slots_)
            if (s.file && test(*s.file)) return true;
        return false;
    }

private:
    struct slot {
        std::unique_ptr<File> file;
        uint32_t generation = 0;
    };
    std::vector<slot> slots_;
    uint32_t next_generation_ = 1;
};

}  // namespace dz
