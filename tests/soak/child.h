// Worker processes of the soak: a forked child that reports on a pipe, line by line. The
// child runs with the in-memory display and no keys, so a message window of the access
// layer (a status it did not expect, "BTRIEVE ERROR 85 ...") ends it with that message as
// its last line instead of waiting for an Enter nobody will type.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace dz::soak {

class child {
public:
    // Forks and runs body(fd) in the child, then _exit(0); fd is the report pipe.
    explicit child(const std::function<void(int fd)>& body);
    ~child();  // kills a child still running
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    pid_t pid() const { return pid_; }
    // Reads what has arrived, waiting up to timeout_ms for the first bytes; false at the end.
    bool pump(int timeout_ms);
    void kill_now();
    // Reads to the end and waits: the exit status, or 128 + the signal.
    int finish();
    // Complete lines received so far.
    std::vector<std::string> lines() const;
    const std::string& text() const { return text_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string text_;
};

// Writes one report line (a newline is added) in one write, so a kill never cuts it.
void say(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The message a child ended with ("" when none): the text after "MSG ".
std::string message_of(const child& c);

}  // namespace dz::soak
