// Zeroed memory for the library. mem_alloc follows the system's contract (null after the
// "Out of memory" notice); mem_need is for callers that cannot go on without the block.
#pragma once
#include <cstddef>

namespace dz {

// A block of at least size bytes, the first size bytes zero; free it with std::free.
// On exhaustion writes "\nOut of memory" to stderr, reads one character from stdin and
// returns nullptr.
void* mem_alloc(size_t size);

// mem_alloc, but exhaustion ends the program cleanly (terminal restored, status 1)
// instead of returning nullptr.
void* mem_need(size_t size);

}  // namespace dz
