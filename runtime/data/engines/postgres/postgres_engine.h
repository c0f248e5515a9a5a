// The server engine: each data file a set of tables in a PostgreSQL database, shared by
// every user of that database whatever their working directory; record locks are the
// server's advisory locks, so they end with the session that held them. Chosen when
// DZ_SERVER names the server; reached through the engine choice, never by the layers
// above btrv.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/data/record/btrv.h"

namespace dz {

// A locked walk reads ahead, each record under its lock: POSTGRES_READ_AHEAD_FIRST records
// at its first round trip, POSTGRES_READ_AHEAD_MAX (B) at each one after. Every record
// lock is an entry of the server's shared lock table, about 6 400 entries with its
// default settings (max_locks_per_transaction 64 x max_connections 100). A session holds
// at most B + 2 at once (the batch of B + 1 and the record returned before it), so 50
// users walking at once hold at most 50 x 98 = 4 900, well within it. The batch that
// reaches the end of the key says so: the step after its last record costs no round trip.
inline constexpr int POSTGRES_READ_AHEAD_FIRST = 32;
inline constexpr int POSTGRES_READ_AHEAD_MAX = 96;

// The engine (one per process, one connection to the server), reaching the server named by
// `server` (a libpq connection string or URI) from now on.
record_engine& postgres_engine(const std::string& server);

// Statements sent to the server so far (a connect counts one): what the tests and the
// benchmark hold the engine's round-trip goals against.
uint64_t postgres_round_trips();

}  // namespace dz
