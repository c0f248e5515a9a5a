// Programs as the system expects them of DOS: a command line run as a child and waited for,
// a program started by name along PATH with arguments, and the running program replaced.
// Nothing goes through a shell: words and paths are data. The caller suspends the screen
// (screen_suspend / screen_resume) around a child so it gets a normal terminal.
#pragma once
#include <string>
#include <vector>

namespace dz::platform {

// The words of a command line, split on blanks and tabs (no quoting, no expansion).
std::vector<std::string> split_words(const std::string& line);

// The directory of the running executable (from /proc/self/exe), or "" when unknown.
std::string executable_dir();

// Where a program name leads, or "" when nothing executable is found.
// A name containing '/' is used as given. Otherwise it is looked for beside the running
// executable (the directory of /proc/self/exe, matched without regard to case, so "DZVIEW"
// finds "dzview"), then along PATH (exact name).
std::string find_beside_or_on_path(const std::string& name);
// Same without the look beside the executable: a PATH search only.
std::string find_on_path(const std::string& name);

// Runs a command line as a child and waits: the first word is the program
// (find_beside_or_on_path), the other words its arguments, argument 0 the first word.
// Returns the child's exit status (128 + signal number when a signal ended it), or -1 when
// the program cannot be found or started. Ctrl-C and Ctrl-\ reach the child, not the caller;
// SIGTERM, SIGHUP and a SIGINT sent to the caller are passed to the child, and once it has
// ended the caller ends of the same signal.
// The child is one of the system's programs and gets the environment unchanged (DZ_SERVER
// with its password too).
int run_command(const std::string& command_line);

// Starts argv[0] through a PATH search (used as given when it contains '/') with argv as its
// argument list and waits. Results and signals as run_command. The program (an editor) is an outside
// one: it gets the environment without secrets (environment_without_secrets).
int run_program(const std::vector<std::string>& argv);

// Why the last run_command or run_program returned -1: the path it tried and the system's
// words ("/opt/dz/bin/dzview: Exec format error"), or where it looked ("not found in
// /opt/dz/bin nor on PATH (/usr/bin:/bin)"); "" after a program that started.
std::string last_start_failure();

// Replaces the running program by the one at `path`, with `path` as its only argument
// (argument 0). Tries `path` unchanged, then (a name without an extension) with ".COM", then
// with ".EXE" appended; when `search_path` is true and `path` has no '/', each name is
// looked for along PATH.
// Names are matched without regard to letter case in their directory. The caller puts the
// terminal in its normal mode first (screen_suspend), so the successor starts from it.
// Returns only on failure (false).
bool replace_program(const std::string& path, bool search_path);

}  // namespace dz::platform
