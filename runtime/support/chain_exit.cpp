#include "runtime/support/chain_exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/entry/text.h"
#include "runtime/platform/programs.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"
#include "runtime/base/mem_alloc.h"
#include "runtime/support/exit_notes.h"
#include "runtime/support/recfile.h"

namespace dz {

namespace {

struct directory_variable {
    bool named = false;           // a variable name was given
    const char* value = nullptr;  // its value, null when undefined
};

directory_variable read_variable(const char* env_name) {
    directory_variable var;
    if (!env_name || !*env_name) return var;
    var.named = true;
    std::string name = env_name;
    str_upper(name.data());
    var.value = std::getenv(name.c_str());
    return var;
}

chain_target build_path(const directory_variable& var, const char* program) {
    chain_target target{nullptr, false};
    if (!program || !*program) return target;
    size_t program_length = std::strlen(program);
    if (!var.value || program[0] == '/') {
        target.path = static_cast<char*>(mem_alloc(program_length + 1));
        if (target.path) std::memcpy(target.path, program, program_length + 1);
        target.search_path = !var.value;
    } else {
        size_t size = std::strlen(var.value) + program_length + 2;
        target.path = static_cast<char*>(mem_alloc(size));
        if (target.path) std::snprintf(target.path, size, "%s/%s", var.value, program);
    }
    return target;
}

}  // namespace

chain_target chain_command_path(const char* env_name, const char* program) {
    return build_path(read_variable(env_name), program);
}

void chain_exit(const char* env_name, const char* program) {
    directory_variable var = read_variable(env_name);
    recfile_close_all();
    if (program && *program) {
        chain_target target = build_path(var, program);
        if (target.path) {
            cursor_shape(-1);
            // The successor must find the terminal in its normal mode; the screen comes
            // back for the message when it cannot start.
            screen_suspend();
            platform::replace_program(target.path, target.search_path);
            screen_resume();
            pause_message("Can't execute %s", target.path);
            std::free(target.path);
        } else {
            // No memory even for the path: the successor cannot be started either.
            pause_message("Can't execute %s", program);
        }
    }
    screen_suspend();
    exit_notes_write();
    std::exit(0);
}

void fail_exit(const char* env_name, const char* program) { chain_exit(env_name, program); }

}  // namespace dz
