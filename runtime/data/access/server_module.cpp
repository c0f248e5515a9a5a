#include "runtime/data/access/server_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "runtime/data/record/engine_module.h"
#include "runtime/data/record/engine_wait.h"

namespace dz {

namespace {

struct module_state {
    bool tried = false;
    record_engine* engine = nullptr;
};
module_state& state() {
    static module_state s;
    return s;
}

// Asked for at exit, once every static object is gone: never destroyed.
std::string& failure() {
    static auto* words = new std::string;
    return *words;
}

// The module's place beside this program's own, as the system names the program.
std::string module_path() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
    return (dir / DZ_SERVER_ENGINE_FROM_BIN).lexically_normal().string();
}

record_engine* load(const char* server, std::string& path, std::string& why) {
    path = module_path();
    if (path.empty()) {
        path = DZ_SERVER_ENGINE_FROM_BIN;
        why = "the program's own place is not known";
        return nullptr;
    }
    // An absolute path: the loader searches nowhere else.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        why = e ? e : "not loadable";
        return nullptr;
    }
    auto entry = reinterpret_cast<engine_module_entry>(::dlsym(handle, ENGINE_MODULE_ENTRY));
    const engine_module* m = entry ? entry() : nullptr;
    if (!m || !m->tag || !m->start) {
        why = "not a server engine module";
        return nullptr;
    }
    if (std::strcmp(m->tag, DZ_ENGINE_MODULE_TAG) != 0) {
        why = std::string("built for another version (") + m->tag + ", this program needs " + DZ_ENGINE_MODULE_TAG + ")";
        return nullptr;
    }
    record_engine* e = m->start(server, &installed_wait_hook());
    if (!e) why = "the module did not start";
    // Kept loaded for the life of the process: the engine lives in it.
    return e;
}

}  // namespace

record_engine* load_server_engine(const char* server) {
    module_state& s = state();
    if (s.tried) return s.engine;
    s.tried = true;
    std::string path, why;
    s.engine = load(server, path, why);
    if (!s.engine) failure() = "cannot load the server engine (" + path + "): " + why;
    return s.engine;
}

const std::string& server_module_failure() { return failure(); }

}  // namespace dz
