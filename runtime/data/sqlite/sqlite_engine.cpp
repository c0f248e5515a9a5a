#include "runtime/data/sqlite/sqlite_engine.h"

#include "runtime/data/sqlite/sqlite_file.h"

namespace dz {

namespace sqlite {

open_file* sqlite_engine_impl::lookup(const uint8_t* pb) {
    if (!pb || std::memcmp(pb, PB_MAGIC, 4) != 0) return nullptr;
    uint32_t index, generation;
    std::memcpy(&index, pb + 4, 4);
    std::memcpy(&generation, pb + 8, 4);
    auto& files = state().files;
    if (index >= files.size() || !files[index] || files[index]->generation != generation) return nullptr;
    return files[index].get();
}

bool sqlite_engine_impl::held_elsewhere(const open_file& f, int64_t id) const {
    for (const auto& other : state().files) {
        if (!other || other.get() == &f || other->locked != id) continue;
        if (other->locks.device() == f.locks.device() && other->locks.inode() == f.locks.inode())
            return true;
    }
    return false;
}

void sqlite_engine_impl::reply_key(open_file& f, int key, const uint8_t* record, void* key_buffer) {
    if (!key_buffer) return;
    key_bytes v;
    key_value(f.layout.keys[static_cast<size_t>(key)], record, v);
    std::memcpy(key_buffer, v.bytes, static_cast<size_t>(v.length));
}

int16_t sqlite_engine_impl::call(int16_t operation, void* position_block, void* data,
                                 int16_t* data_length, void* key_buffer, int16_t key_number) {
    const busy_wait_end busy_told;  // a wait for another writer ends with the call
    auto* pb = static_cast<uint8_t*>(position_block);
    bool lock = false;
    int16_t op = operation;
    if (op >= B_LOCK_BIAS && op < 2 * B_LOCK_BIAS) {
        lock = true;
        op = static_cast<int16_t>(op - B_LOCK_BIAS);
    }
    if (op == B_OPEN) return lock ? BS_BAD_OPERATION : open(pb, key_buffer);
    if (op == B_CREATE) return lock ? BS_BAD_OPERATION : create(data, data_length, key_buffer);
    open_file* f = lookup(pb);
    if (!f) return BS_NOT_OPEN;
    switch (op) {
        case B_CLOSE: return close(pb, *f);
        case B_STAT: return stat(*f, data, data_length);
        case B_INSERT: return insert(*f, data, data_length, key_buffer, key_number);
        case B_UPDATE: return update(*f, data, data_length, key_buffer, key_number);
        case B_DELETE: return remove(*f);
        case B_UNLOCK: release(*f); return BS_OK;
        case B_GET_EQUAL: return get(*f, READ_EQUAL, lock, data, data_length, key_buffer, key_number);
        case B_GET_NEXT: return get(*f, READ_NEXT, lock, data, data_length, key_buffer, key_number);
        case B_GET_PREV: return get(*f, READ_PREV, lock, data, data_length, key_buffer, key_number);
        case B_GET_GE: return get(*f, READ_GE, lock, data, data_length, key_buffer, key_number);
        case B_GET_FIRST: return get(*f, READ_FIRST, lock, data, data_length, key_buffer, key_number);
        case B_GET_LAST: return get(*f, READ_LAST, lock, data, data_length, key_buffer, key_number);
        default: return BS_BAD_OPERATION;
    }
}

}  // namespace sqlite

record_engine& sqlite_engine() {
    static sqlite::sqlite_engine_impl engine;
    return engine;
}

}  // namespace dz
