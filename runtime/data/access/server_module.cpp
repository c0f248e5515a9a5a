#include "runtime/data/access/server_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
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

// Why the file at `path` is no module the loader may be given, or "" when it may: the
// loader's open of a FIFO waits for a writer for ever, and a shared object cut short is
// mapped all the same, so that the first touch past its end kills the program (SIGBUS).
// What is not ELF at all is left to the loader, which says so.
std::string unloadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct fd_close {
        int fd;
        ~fd_close() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const auto size = static_cast<uint64_t>(st.st_size);
    ElfW(Ehdr) eh{};
    if (::pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return {};
    const char* cut = "cut short: a part the loader maps lies past the file's end";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phoff > size ||
        uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr)) > size - eh.e_phoff)
        return cut;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        const auto at = static_cast<off_t>(eh.e_phoff + i * sizeof ph);
        if (::pread(fd, &ph, sizeof ph, at) != static_cast<ssize_t>(sizeof ph)) return cut;
        if (ph.p_type == PT_NULL) continue;
        if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) return cut;
    }
    return {};
}

record_engine* load(const char* server, std::string& path, std::string& why) {
    path = module_path();
    if (path.empty()) {
        path = DZ_SERVER_ENGINE_FROM_BIN;
        why = "the program's own place is not known";
        return nullptr;
    }
    if (why = unloadable(path); !why.empty()) return nullptr;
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
