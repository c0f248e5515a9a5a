#include <cstdio>
#include <string>

#include "apps/file/file_command.h"
#include "apps/file/registry.h"
#include "runtime/data/access/registry_place.h"

namespace dz {

int run_info() {
    registry file;
    const std::string name = registry_file_name();
    if (!open_registry(file, false)) return EXIT_FAULT;
    const registry_place place = describe_registry(name.c_str());
    uint32_t count = 0;
    int16_t st = file.snapshot(true);
    if (st == BS_OK) {
        st = file.record_count(count);
        (void)file.snapshot(false);
    }
    if (st != BS_OK) {
        complain_status(st);
        return EXIT_FAULT;
    }
    if (place.on_server) {
        std::printf("registry:    %s on the server %s\n", name.c_str(), place.where.c_str());
        std::printf("schema:      %s\n",
                    place.schema.empty() ? "the one the connection's search_path names" : place.schema.c_str());
    } else {
        std::printf("registry:    %s\n", place.where.c_str());
    }
    std::printf("engine:      %s\n", place.engine.c_str());
    std::printf("records:     %u\n", count);
    // Changes are not recorded yet: neither the last one nor who made it can be told.
    std::printf("history:     off\n");
    std::printf("last change: not known (history is off)\n");
    return EXIT_DONE;
}

}  // namespace dz
