// The SQL of the SQLite engine's reads, one statement per read kind and key, so the
// query plans can be checked against the same text the engine runs.
#pragma once
#include <string>

#include "runtime/data/record/read_rules.h"

namespace dz {

// Selects id, data, key column, sequence column; parameters ?1 key value, ?2 sequence.
std::string read_sql(read_kind kind, int key);

}  // namespace dz
