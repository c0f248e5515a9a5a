// dzfile run in the soak as another user: a child takes on the user's ids and groups (the
// soak runs as root) and umask, then runs the program in a directory with a text on its
// standard input; its output and status come back. Root only.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace dz::soak {

struct run_user {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    mode_t mask;
};

struct user_run_result {
    int status = -1;  // exit status, 128 + signal
    std::string out, err;
};

// Runs program with args in dir as `who`; kill_after_ms >= 0 sends SIGKILL that long after
// the start.
user_run_result run_as(const run_user& who, const std::string& dir, const std::string& program,
                       const std::vector<std::string>& args, const std::string& input, int kill_after_ms = -1);

}  // namespace dz::soak
