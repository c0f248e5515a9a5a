// For tests that change a data file behind the engine's back through a connection of their
// own: the writer's name the history triggers ask for (sqlite_history.h (H1)).
#pragma once
#include <sqlite3.h>

namespace dz::sqlite::test {

inline void name_writer(sqlite3* db, const char* who = "test") {
    sqlite3_create_function(
        db, "dz_who", 0, SQLITE_UTF8, const_cast<char*>(who),
        [](sqlite3_context* c, int, sqlite3_value**) {
            sqlite3_result_text(c, static_cast<const char*>(sqlite3_user_data(c)), -1, SQLITE_TRANSIENT);
        },
        nullptr, nullptr);
}

}  // namespace dz::sqlite::test
