#include "runtime/data/engines/sqlite/sqlite_engine.h"

#include "runtime/data/record/record_call.h"
#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz {

namespace sqlite {

int16_t sqlite_engine_impl::call(int16_t operation, void* position_block, void* data, int16_t* data_length,
                                 void* key_buffer, int16_t key_number) {
    const busy_wait_end busy_told;  // a wait for another writer ends with the call
    auto* pb = static_cast<uint8_t*>(position_block);
    const record_operation o = decode_operation(operation);
    if (o.op == B_OPEN) return o.lock ? BS_BAD_OPERATION : open(pb, key_buffer);
    if (o.op == B_CREATE) return o.lock ? BS_BAD_OPERATION : create(data, data_length, key_buffer);
    open_file* f = open_files().find(pb);
    if (!f) return BS_NOT_OPEN;
    // (6): no locks in a snapshot, and no write that would end it.
    if (f->in_snapshot && (o.op == B_INSERT || o.op == B_UPDATE || o.op == B_DELETE)) return BS_BAD_OPERATION;
    // Opened for reading only: no locks either, and every write refused.
    if (f->read_only && (o.op == B_INSERT || o.op == B_UPDATE || o.op == B_DELETE)) return BS_ACCESS_DENIED;
    const bool lock = o.lock && !f->in_snapshot && !f->read_only;
    read_kind kind;
    if (read_kind_of(o.op, kind)) return get(*f, kind, lock, data, data_length, key_buffer, key_number);
    switch (o.op) {
        case B_CLOSE: return close(pb, *f);
        case B_STAT: return stat(*f, data, data_length);
        case B_INSERT: return insert(*f, data, data_length, key_buffer, key_number);
        case B_UPDATE: return update(*f, data, data_length, key_buffer, key_number);
        case B_DELETE: return remove(*f);
        case B_UNLOCK: f->release(); return BS_OK;
        default: return BS_BAD_OPERATION;
    }
}

bool sqlite_engine_impl::read_only(void* position_block) {
    const open_file* f = open_files().find(static_cast<uint8_t*>(position_block));
    return f && f->read_only;
}

}  // namespace sqlite

record_engine& sqlite_engine() {
    static sqlite::sqlite_engine_impl engine;
    return engine;
}

}  // namespace dz
