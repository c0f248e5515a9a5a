// The orderly end of every program: record files closed, optionally the program replaced by
// a successor found in the directory an environment variable names, screen cleared, status 0.
#pragma once

namespace dz {

// env_name: environment variable holding the programs' directory; program: the successor
// (base name or a path starting with "/"). Either may be null or empty. Never returns.
[[noreturn]] void chain_exit(const char* env_name, const char* program);

// The same end, taken when a data file cannot be opened at start-up.
[[noreturn]] void fail_exit(const char* env_name, const char* program);

// The command path chain_exit would run: "" when program is null or empty; program unchanged
// when env_name is null or empty, the variable is undefined, or program starts with "/";
// otherwise the variable's value, "/" and program. *search_path tells whether a PATH search
// applies (the no-variable cases). Exposed for tests.
struct chain_target {
    char* path;  // from mem_alloc; the caller frees it (null when there is none)
    bool search_path;
};
chain_target chain_command_path(const char* env_name, const char* program);

}  // namespace dz
