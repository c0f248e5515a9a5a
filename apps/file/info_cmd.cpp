#include <cstdio>
#include <string>
#include <vector>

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
    bool on = false;
    std::vector<history_entry> entries;
    if (file.history_state(on) == BS_OK && on && file.history("", entries) == BS_OK) {
        std::printf("history:     on, %zu %s\n", entries.size(), entries.size() == 1 ? "entry" : "entries");
        if (entries.empty()) {
            std::printf("last change: none recorded\n");
        } else {
            const history_entry& last = entries.front();
            const int16_t ac =
                last.has_after && last.after.size() == DZFILE_RECORD_LENGTH     ? ac_get(last.after.data())
                : last.has_before && last.before.size() == DZFILE_RECORD_LENGTH ? ac_get(last.before.data())
                                                                                : -1;
            const char* op = last.op == history_op::add      ? "add"
                             : last.op == history_op::change ? "change"
                                                             : "delete";
            std::printf("last change: %s by %s (%s of %d, entry %lld)\n", last.time.c_str(), last.who.c_str(), op,
                        ac, static_cast<long long>(last.id));
        }
    } else {
        // Changes are not recorded here: neither the last one nor who made it can be told.
        std::printf("history:     off\n");
        std::printf("last change: not known (history is off)\n");
    }
    return EXIT_DONE;
}

}  // namespace dz
