#include "runtime/data/access/engine_choice.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "runtime/data/access/registry_place.h"
#include "runtime/data/access/server_module.h"
#include "runtime/data/engines/sqlite/sqlite_engine.h"
#include "runtime/data/record/record_engine.h"
#include "runtime/platform/secrets.h"

namespace dz {

namespace {

const char* server_named() {
    const char* server = std::getenv("DZ_SERVER");
    return server && *server ? server : nullptr;
}

}  // namespace

record_engine* chosen_engine() {
    if (const char* server = server_named()) return load_server_engine(server);
    return &sqlite_engine();
}

void use_engine_choice() { btrv_choose_engine_with(chosen_engine); }

registry_place describe_registry(const char* file_name) {
    registry_place place;
    if (const char* server = server_named()) {
        place.on_server = true;
        place.engine = "PostgreSQL";
        place.where = platform::shown_conninfo(server);
        if (record_engine* e = load_server_engine(server)) place.schema = e->schema();
        return place;
    }
    place.engine = "SQLite";
    char cwd[PATH_MAX];
    const std::string dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    place.where = platform::escaped_text(dir + (dir == "/" ? "" : "/") + file_name);
    return place;
}

}  // namespace dz
