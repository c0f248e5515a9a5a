#include "runtime/base/mem_alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/base/fatal.h"

namespace dz {

void* mem_alloc(size_t size) {
    // A size the request cannot hold (size + 4 would wrap) is exhaustion, not a tiny block.
    void* p = size <= SIZE_MAX - 4 ? std::malloc(size + 4) : nullptr;
    if (!p) {
        std::fputs("\nOut of memory", stderr);
        std::fflush(stderr);
        std::getchar();
        return nullptr;
    }
    std::memset(p, 0, size);
    return p;
}

void* mem_need(size_t size) {
    void* p = mem_alloc(size);
    if (!p) fatal("Out of memory");
    return p;
}

}  // namespace dz
