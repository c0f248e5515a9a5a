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

// A locked walk reads this many records ahead at most, each under its lock.
inline constexpr int POSTGRES_READ_AHEAD_MAX = 32;

// The engine (one per process, one connection to the server), reaching the server named by
// `server` (a libpq connection string or URI) from now on.
record_engine& postgres_engine(const std::string& server);

// Statements sent to the server so far (a connect counts one): what the tests and the
// benchmark hold the engine's round-trip goals against.
uint64_t postgres_round_trips();

// The schema the registry's tables live in ("dialzone"), or "" when the connection's own
// options set the search path; known once the engine has connected.
std::string postgres_schema();

}  // namespace dz
