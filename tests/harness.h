// Runs the program under test as a process and pumps its standard streams.
//
// Environment, all optional:
//   LASTDIGIT_PROGRAM   the program under test (default: the one this build made)
//   LASTDIGIT_LAUNCHER  words put before it, split on blanks (e.g. "wine")
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "texts.h"

namespace harness {

std::string env_or(const char *name, const char *fallback);

// True when the program under test is a Windows program (run through wine).
bool windows_program();

// True when the program runs under a launcher (an emulator, wine).
bool launched();

// Printable form of bytes for failure messages.
std::string escaped(std::string_view bytes);

struct Result {
    std::string out, err;
    int status = -1;                 // exit code, or 128 + signal
    std::chrono::microseconds cpu{}; // user and system time, a launcher's included
};

// Not -1, which a failed open gives.
constexpr int kPipe = -100;
constexpr int kClosed = -101;

struct Options {
    int in = kPipe;              // kPipe, kClosed, or a descriptor the program gets as standard input
    int out = kPipe;             // kPipe, kClosed, or a descriptor the program gets as standard output
    int feed = -1;               // with a descriptor as in: where send() writes (a terminal's master side)
    int drain = -1;              // with a descriptor as out: where output is read from
    bool nonblocking_in = false; // the standard input pipe is left O_NONBLOCK
    long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, if not negative
    long stack_limit = -1;       // RLIMIT_STACK in bytes, if not negative
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=value, added to ours
};

// A running program. Its pipes are pumped together with poll, so neither side
// can stall the other whatever the sizes.
class Child {
  public:
    explicit Child(const Options &opt = {});
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    void send(std::string_view bytes) { pending_ += bytes; }
    void close_input() { close_after_ = true; }
    // Sets the running program's limits of a resource (RLIMIT_*): the soft
    // one to value, or both to ours if value is negative.
    void limit(int resource, long value);
    // Stops reading standard output: the program's reader is gone.
    void close_output();

    // Pumps until standard output holds at least n bytes; false if it ended
    // or the time ran out first.
    bool await_output(std::size_t n);
    // Pumps until the program has read all that was sent; false if the time
    // ran out first.
    bool await_input_taken();
    // Pumps for a while, to see what the program does meanwhile.
    void linger(std::chrono::milliseconds time);
    const std::string &output() const { return out_text_; }

    // Sends what is pending, closes standard input if asked, reads both
    // outputs to their end and reaps the process.
    Result finish();

  private:
    void start(const Options &opt);
    template <class Done> bool pump(Done done, std::chrono::milliseconds time);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_, out_text_, err_text_;
    bool close_after_ = false;
};

// The program run with input on a pipe that then closes.
Result run(std::string_view input, const Options &opt = {});

// Checks that a run ended quietly: status 0, stderr empty.
void expect_quiet(const Result &r);

// Checks a finished run: the prompt, then the report for number; and that it
// ended quietly.
void expect_report(const Result &r, long long number);

} // namespace harness
