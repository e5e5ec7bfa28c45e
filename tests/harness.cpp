#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

extern char **environ;

namespace harness {

std::string env_or(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

namespace {

std::vector<std::string> command()
{
    std::vector<std::string> words;
    std::istringstream launcher(env_or("LASTDIGIT_LAUNCHER", LASTDIGIT_DEFAULT_LAUNCHER));
    for (std::string word; launcher >> word;)
        words.push_back(word);
    words.push_back(env_or("LASTDIGIT_PROGRAM", LASTDIGIT_DEFAULT_PROGRAM));
    return words;
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int dup_fd(int fd)
{
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

bool windows_program()
{
    std::ifstream program(command().back(), std::ios::binary);
    char magic[2] = {};
    return program.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

bool launched()
{
    return command().size() > 1;
}

std::string escaped(std::string_view bytes)
{
    std::string s;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    return s.size() > 200 ? s.substr(0, 200) + "... (" + std::to_string(bytes.size()) + " bytes)" : s;
}

Child::Child(const Options &opt)
{
    start(opt);
}

namespace {

// A set-up call's result: posix_spawn's calls return an error number, the
// others -1 with errno.
testing::AssertionResult made(int error, const char *what)
{
    if (error == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "cannot set the program up: " << what << ": " << std::strerror(error);
}

testing::AssertionResult made_errno(long rc, const char *what)
{
    return made(rc == -1 ? errno : 0, what);
}

// What posix_spawn is given, released whatever happens.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool have_actions = false, have_attr = false;
    std::vector<int> child_ends; // ours to close once the program has them
    // Our limits, to put back once the program has its own.
    std::vector<std::pair<decltype(RLIMIT_FSIZE), rlimit>> limits;
    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
    ~SpawnSetup()
    {
        if (have_actions)
            posix_spawn_file_actions_destroy(&actions);
        if (have_attr)
            posix_spawnattr_destroy(&attr);
        for (int fd : child_ends)
            close(fd);
        for (const auto &[resource, ours] : limits)
            EXPECT_TRUE(made_errno(setrlimit(resource, &ours), "setrlimit back to ours"));
    }
};

} // namespace

// Every call is checked, and every option either done as asked or refused: a
// stream left as it was would let the program write into ours.
void Child::start(const Options &opt)
{
    // A program that quits early must not take us along.
    ASSERT_NE(signal(SIGPIPE, SIG_IGN), SIG_ERR) << std::strerror(errno);
    SpawnSetup s;
    ASSERT_TRUE(made(posix_spawn_file_actions_init(&s.actions), "posix_spawn_file_actions_init"));
    s.have_actions = true;
    const bool in_fd = opt.in >= 0, out_fd = opt.out >= 0;
    ASSERT_TRUE(in_fd || opt.in == kPipe || opt.in == kClosed) << "no such standard input: " << opt.in;
    ASSERT_TRUE(out_fd || opt.out == kPipe || opt.out == kClosed) << "no such standard output: " << opt.out;
    ASSERT_TRUE(opt.feed < 0 || in_fd) << "feed is for a descriptor given as standard input";
    ASSERT_TRUE(opt.drain < 0 || out_fd) << "drain is for a descriptor given as standard output";
    ASSERT_TRUE(!opt.nonblocking_in || opt.in == kPipe) << "nonblocking_in is for the standard input pipe";

    int p[2];
    if (opt.in == kPipe) {
        ASSERT_TRUE(made_errno(pipe2(p, O_CLOEXEC), "pipe2 for standard input"));
        s.child_ends.push_back(p[0]);
        in_ = p[1];
        if (opt.nonblocking_in) {
            ASSERT_TRUE(made_errno(fcntl(p[0], F_SETFL, O_NONBLOCK), "fcntl O_NONBLOCK on standard input"));
        }
        ASSERT_TRUE(made(posix_spawn_file_actions_adddup2(&s.actions, p[0], 0), "adddup2 of standard input"));
    } else if (opt.in == kClosed) {
        ASSERT_TRUE(made(posix_spawn_file_actions_addclose(&s.actions, 0), "addclose of standard input"));
    } else {
        ASSERT_TRUE(
            made(posix_spawn_file_actions_adddup2(&s.actions, opt.in, 0), "adddup2 of standard input"));
        if (opt.feed >= 0) {
            ASSERT_TRUE(made_errno(in_ = dup_fd(opt.feed), "dup of feed"));
        }
    }
    if (opt.out == kPipe) {
        ASSERT_TRUE(made_errno(pipe2(p, O_CLOEXEC), "pipe2 for standard output"));
        s.child_ends.push_back(p[1]);
        out_ = p[0];
        ASSERT_TRUE(
            made(posix_spawn_file_actions_adddup2(&s.actions, p[1], 1), "adddup2 of standard output"));
    } else if (opt.out == kClosed) {
        ASSERT_TRUE(made(posix_spawn_file_actions_addclose(&s.actions, 1), "addclose of standard output"));
    } else {
        ASSERT_TRUE(
            made(posix_spawn_file_actions_adddup2(&s.actions, opt.out, 1), "adddup2 of standard output"));
        if (opt.drain >= 0) {
            ASSERT_TRUE(made_errno(out_ = dup_fd(opt.drain), "dup of drain"));
        }
    }
    ASSERT_TRUE(made_errno(pipe2(p, O_CLOEXEC), "pipe2 for standard error"));
    s.child_ends.push_back(p[1]);
    err_ = p[0];
    ASSERT_TRUE(made(posix_spawn_file_actions_adddup2(&s.actions, p[1], 2), "adddup2 of standard error"));
    if (in_ >= 0) {
        const int flags = fcntl(in_, F_GETFL);
        ASSERT_TRUE(made_errno(flags, "fcntl F_GETFL on our end of standard input"));
        ASSERT_TRUE(made_errno(fcntl(in_, F_SETFL, flags | O_NONBLOCK), "fcntl O_NONBLOCK on our end"));
    }

    // The program gets default signal actions whatever ours are.
    ASSERT_TRUE(made(posix_spawnattr_init(&s.attr), "posix_spawnattr_init"));
    s.have_attr = true;
    sigset_t defaults;
    ASSERT_TRUE(made_errno(sigemptyset(&defaults), "sigemptyset"));
    ASSERT_TRUE(made_errno(sigaddset(&defaults, SIGPIPE), "sigaddset SIGPIPE"));
    ASSERT_TRUE(made_errno(sigaddset(&defaults, SIGXFSZ), "sigaddset SIGXFSZ"));
    ASSERT_TRUE(made(posix_spawnattr_setsigdefault(&s.attr, &defaults), "posix_spawnattr_setsigdefault"));
    ASSERT_TRUE(made(posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF), "posix_spawnattr_setflags"));

    std::vector<std::string> words = command();
    const std::string program = words.back();
    ASSERT_TRUE(program.find('/') == std::string::npos || access(program.c_str(), F_OK) == 0)
        << "no program to test: " << program << ": " << std::strerror(errno)
        << " (build it first: its configure and build presets, docs/building.md)";
    words.insert(words.end(), opt.args.begin(), opt.args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings(opt.env);
    for (char **e = environ; *e; ++e)
        env_strings.emplace_back(*e);
    std::vector<char *> envp;
    for (auto &e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The limits are inherited at spawn time; ours are put back as soon as
    // the program is started (SpawnSetup).
    for (const auto &[resource, value] :
         {std::pair{RLIMIT_FSIZE, opt.file_size_limit}, std::pair{RLIMIT_STACK, opt.stack_limit}}) {
        if (value < 0)
            continue;
        rlimit ours{};
        ASSERT_TRUE(made_errno(getrlimit(resource, &ours), "getrlimit"));
        rlimit limited = ours;
        limited.rlim_cur = static_cast<rlim_t>(value);
        ASSERT_TRUE(made_errno(setrlimit(resource, &limited), "setrlimit"));
        s.limits.emplace_back(resource, ours);
    }
    const int rc = posix_spawnp(&pid_, argv[0], &s.actions, &s.attr, argv.data(), envp.data());
    if (rc != 0)
        pid_ = -1;
    EXPECT_EQ(rc, 0) << "cannot start " << argv[0] << ": " << std::strerror(rc)
                     << (rc == EBADF ? " (a descriptor given as a stream is not open)" : "");
}

Child::~Child()
{
    for (int *fd : {&in_, &out_, &err_})
        close_fd(*fd);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Child::close_output()
{
    close_fd(out_);
}

bool Child::await_output(std::size_t n)
{
    return pump([&] { return out_text_.size() >= n; }, std::chrono::seconds(20)) && out_text_.size() >= n;
}

bool Child::await_input_taken()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int unread = 0; // bytes still in the pipe
        if (in_ >= 0 && ioctl(in_, FIONREAD, &unread) != 0) {
            ADD_FAILURE() << "cannot tell what the program has read: FIONREAD: " << std::strerror(errno);
            return false;
        }
        if (pending_.empty() && unread == 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        linger(std::chrono::milliseconds(10));
    }
}

void Child::limit(int resource, long value)
{
    const auto which = static_cast<decltype(RLIMIT_NOFILE)>(resource);
    rlimit set{};
    ASSERT_EQ(prlimit(value < 0 ? 0 : pid_, which, nullptr, &set), 0) << std::strerror(errno);
    if (value >= 0)
        set.rlim_cur = static_cast<rlim_t>(value);
    EXPECT_EQ(prlimit(pid_, which, &set, nullptr), 0) << std::strerror(errno);
}

void Child::linger(std::chrono::milliseconds time)
{
    pump([] { return false; }, time);
}

Result Child::finish()
{
    Result r;
    if (!pump([&] { return out_ < 0 && err_ < 0; }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "the program did not finish in time";
        return r;
    }
    int ws = 0;
    rusage usage{};
    if (pid_ > 0 && wait4(pid_, &ws, 0, &usage) == pid_) {
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        for (const timeval &t : {usage.ru_utime, usage.ru_stime})
            r.cpu += std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    }
    pid_ = -1;
    r.out = out_text_;
    r.err = err_text_;
    return r;
}

template <class Done> bool Child::pump(Done done, std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!done()) {
        if (in_ >= 0 && pending_.empty() && close_after_)
            close_fd(in_);
        pollfd fds[3];
        nfds_t n = 0;
        if (in_ >= 0 && !pending_.empty())
            fds[n++] = {in_, POLLOUT, 0};
        if (out_ >= 0)
            fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0)
            fds[n++] = {err_, POLLIN, 0};
        if (n == 0)
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            return false;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_) {
                ssize_t w = write(in_, pending_.data(), pending_.size());
                if (w > 0)
                    pending_.erase(0, static_cast<std::size_t>(w));
                else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    pending_.clear(); // the program stopped reading: fine
                    close_fd(in_);
                }
            } else {
                int &fd = fds[i].fd == out_ ? out_ : err_;
                std::string &text = fds[i].fd == out_ ? out_text_ : err_text_;
                char buf[65536];
                ssize_t r = read(fd, buf, sizeof buf);
                if (r > 0)
                    text.append(buf, static_cast<std::size_t>(r));
                else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                    close_fd(fd); // end, or EIO from a terminal whose last user left
            }
        }
    }
    return true;
}

Result run(std::string_view input, const Options &opt)
{
    Child child(opt);
    child.send(input);
    child.close_input();
    return child.finish();
}

void expect_quiet(const Result &r)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

void expect_report(const Result &r, long long number)
{
    EXPECT_EQ(r.out, std::string(kPrompt) + report(number));
    expect_quiet(r);
}

} // namespace harness
