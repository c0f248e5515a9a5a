#include "runtime/support/mem_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/support/fatal.h"

namespace dz {

void* mem_alloc(size_t size) {
    void* p = std::malloc(size + 4);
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
