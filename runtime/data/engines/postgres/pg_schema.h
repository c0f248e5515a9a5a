// What the PostgreSQL engine keeps on the server: the catalog of data files (dz_files:
// name, description, the id and record counters), one records table per data file named
// after it, and the server-side functions that do a record-manager call in one round
// trip. The functions carry their version in their name: a client of another version
// installs its own beside them and never replaces these.
#pragma once
#include <string>

#include "runtime/data/engines/postgres/pg_connection.h"
#include "runtime/data/record/record_view.h"

namespace dz::pg {

// Statuses a server function reports besides the record manager's own.
constexpr int SERVER_WAIT = -1;  // the record is another session's: wait for it, then ask again

// Lock key of a record: one 64-bit advisory lock per file and record id.
inline long long lock_key(int file_id, long long record_id) {
    return (static_cast<long long>(file_id) << 32) + record_id;
}

// Installs the catalog (and our schema, when the connection uses it) and the functions
// of this version where they are missing, under a lock that serializes installers.
// Runs inside the caller's transaction. "" or the server's message.
// With `begin`, the transaction is begun in the same round trip.
std::string install(connection& c, bool begin = false);

// The SQL of a records table for `keys` keys, and of its indexes (key, sequence): unique
// keys keep sequence 0, so a unique index also refuses duplicates.
std::string records_table_sql(const std::string& table, int keys, const bool* duplicates);

// The views of a file's records and history for SQL readers (record_view.h); each
// CREATE OR REPLACE, to run under CREATE_LOCK_SQL after install.
std::string views_sql(connection& c, const std::string& table, int fid, const record_view& view);
// The comment each of those views carries: what removing file `fid` drops with it.
std::string view_mark(int fid);

// The read function of data file `fid` (its records table `table`, quoted, with `keys`
// keys): what dz_get_v2 does, with static SQL for each read kind and key, so a session
// plans each query once (dz_get_v2 builds and plans its query at every call). Made on
// the first read that misses it, dropped with its file.
// A batch of more than one record wanted that comes back short because nothing followed
// (not because a record was held by another or changed under the read) ends with one row
// (9, NULL, NULL, NULL, NULL): the walk's end, with no round trip more to learn it.
std::string read_function_name(int fid);
// The name an earlier version gave the same function (without the end's row), still made
// by that version's programs; removing the file drops it too.
std::string old_read_function_name(int fid);
std::string read_function_sql(int fid, const std::string& table, int keys);
// A locked exact read by key `key` as two statements the client prepares (one round trip):
// the first gives back what is held beyond `keep`, finds the first record of the key and
// takes its lock, and says in the session setting dialzone.exact what came of it (the
// record's id when it is held; 'missing', 'busy' or 'other' else); the second reads that
// record again in a snapshot begun after the lock, returns it only when it is still the
// first of the key, and then gives back `keep`. Parameters: the first ($1 key value bytea,
// $2 held bigint[], $3 others bigint[], $4 keep bigint), the second ($1 key value, $2 keep).
std::string exact_lock_sql(int fid, const std::string& table, int key);
std::string exact_reread_sql(int fid, const std::string& table, int key);

// The call of it, for a prepared statement: kind, key, value, sequence, want, locking,
// held, others, keep, waited_for.
std::string read_call_sql(int fid);
// The same function for one session alone, in its temporary schema (pg_temp), and its
// call: for a role that may read the file but not make functions in the registry's schema
// (a registry made before read functions, read by a role with SELECT alone).
std::string session_read_function_sql(int fid, const std::string& table, int keys);
std::string session_read_call_sql(int fid);

// The transaction-level lock every create, install and removal takes first.
constexpr const char* CREATE_LOCK_SQL = "SELECT pg_advisory_xact_lock(1146503759, 1)";

}  // namespace dz::pg
