#include "runtime/data/engines/sqlite/sqlite_engine.h"

#include "runtime/data/engines/sqlite/shared_files.h"
#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz {

namespace sqlite {

int16_t open_file::unlock() {
    release();
    return BS_OK;
}

int16_t open_file::close() {
    const int16_t st = commit_batch();
    batching = false;
    release();
    auto& files = open_files();
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->get() == this) {
            files.erase(it);  // `this` is gone
            break;
        }
    return st;
}

std::string sqlite_engine_impl::exit_words() { return told_at_exit(); }

}  // namespace sqlite

record_engine& sqlite_engine() {
    // Never destroyed: its exit words are asked for once every static object is gone.
    static auto* engine = new sqlite::sqlite_engine_impl;
    return *engine;
}

}  // namespace dz
