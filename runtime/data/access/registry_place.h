// Where the data files a program opens live, in words fit to be shown to its user: the
// engine the record manager chose, and the file's path or the server (its connection
// string without secrets) and schema. Decided where the engine is chosen.
#pragma once
#include <string>

namespace dz {

struct registry_place {
    bool on_server = false;
    std::string engine;  // "SQLite" or "PostgreSQL"
    std::string where;   // the data file's absolute path, or the shown connection string
    std::string schema;  // on the server: the tables' schema, "" when its search path decides
};

// For the data file file_name ("DZFILE.DAT"); on the server, ask once the file is open.
registry_place describe_registry(const char* file_name);

}  // namespace dz
