// The SQLite engine's history of a data file (history.h): the table dz_history in the data
// file itself, written by triggers on dz_records, so every change through any connection
// lands in the same transaction as its entry:
//  (H1) The triggers name the writer through dz_who(), a function only this engine gives
//       its connections: a program that does not know history (an older one, a tool) has
//       its change refused whole rather than made without its entry.
//  (H2) A file made before history gets the table and triggers from its first write, in
//       that write's own transaction: a crash leaves both or neither. Reads never add them.
//  (H3) Entry ids are AUTOINCREMENT: an id is never given again, also after a prune.
#pragma once
#include <sqlite3.h>

namespace dz::sqlite {

// The statements that make the table and its triggers (each IF NOT EXISTS).
extern const char* const HISTORY_SCHEMA_SQL;

// Gives the connection dz_who(): this process's user and host ("ann@host1").
void give_history_writer(sqlite3* db);

}  // namespace dz::sqlite
