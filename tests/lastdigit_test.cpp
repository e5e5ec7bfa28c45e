// Black-box tests: each case runs the program as a process, gives it bytes on
// standard input and checks standard output byte for byte, exit status 0 and
// an empty standard error.
//
// Environment, all optional:
//   LASTDIGIT_PROGRAM   the program under test (default: the one this build made)
//   LASTDIGIT_LAUNCHER  words put before it, split on blanks (e.g. "wine")
//   LASTDIGIT_SEED      seed of the generated cases (default: random, printed)
//   LASTDIGIT_CASES     how many generated cases to run (default 2000)

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace {

using namespace std::string_literals;

constexpr std::string_view kPrompt = "Wpisz liczbe cakowita: ";

std::string env_or(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::vector<std::string> command()
{
    std::vector<std::string> words;
    std::istringstream launcher(env_or("LASTDIGIT_LAUNCHER", LASTDIGIT_DEFAULT_LAUNCHER));
    for (std::string word; launcher >> word;)
        words.push_back(word);
    words.push_back(env_or("LASTDIGIT_PROGRAM", LASTDIGIT_DEFAULT_PROGRAM));
    return words;
}

bool launched()
{
    return command().size() > 1;
}

// Printable form of test input for failure messages.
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

struct Result {
    std::string out, err;
    int status = -1; // exit code, or 128 + signal
};

constexpr int kPipe = -1;
constexpr int kClosed = -2;

struct Options {
    int in = kPipe;  // kPipe, kClosed, or a descriptor to give the child
    int out = kPipe; // kPipe, or a descriptor to give the child
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=value, added to ours
};

// A running program with its standard streams. The pipes are pumped together
// with poll, so neither side can stall the other whatever the sizes.
class Child {
  public:
    explicit Child(const Options &opt = {}, int master = -1)
    {
        signal(SIGPIPE, SIG_IGN); // a program that quits early must not take us along
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int p[2];
        if (opt.in == kPipe) {
            EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&fa, p[0], 0);
            child_ends_.push_back(p[0]);
            in_ = p[1];
        } else if (opt.in == kClosed) {
            posix_spawn_file_actions_addclose(&fa, 0);
        } else {
            posix_spawn_file_actions_adddup2(&fa, opt.in, 0);
        }
        if (opt.out == kPipe) {
            EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&fa, p[1], 1);
            child_ends_.push_back(p[1]);
            out_ = p[0];
        } else {
            posix_spawn_file_actions_adddup2(&fa, opt.out, 1);
        }
        EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&fa, p[1], 2);
        child_ends_.push_back(p[1]);
        err_ = p[0];
        if (master >= 0) { // a terminal: we write and read its master side
            in_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
            out_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
        }
        if (in_ >= 0)
            fcntl(in_, F_SETFL, O_NONBLOCK);

        std::vector<std::string> words = command();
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

        int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        for (int fd : child_ends_)
            close(fd);
        EXPECT_EQ(rc, 0) << "cannot start " << argv[0] << ": " << std::strerror(rc);
        if (rc != 0)
            pid_ = -1;
    }

    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    ~Child()
    {
        for (int *fd : {&in_, &out_, &err_})
            close_fd(*fd);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void send(std::string_view bytes) { pending_ += bytes; }
    void close_input() { close_after_ = true; }

    // Pumps until standard output holds at least n bytes; false if it ended
    // or the time ran out first.
    bool await_output(std::size_t n)
    {
        return pump([&] { return out_text_.size() >= n; }, std::chrono::seconds(20)) && out_text_.size() >= n;
    }

    // Pumps for a while, to see what the program does meanwhile.
    void linger(std::chrono::milliseconds time)
    {
        pump([] { return false; }, time);
    }

    const std::string &output() const { return out_text_; }

    // Sends what is pending, closes standard input if asked, reads both
    // outputs to their end and reaps the process.
    Result finish()
    {
        Result r;
        if (!pump([&] { return out_ < 0 && err_ < 0; })) {
            ADD_FAILURE() << "the program did not finish in time";
            return r;
        }
        int ws = 0;
        if (pid_ > 0 && waitpid(pid_, &ws, 0) == pid_)
            r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        pid_ = -1;
        r.out = out_text_;
        r.err = err_text_;
        return r;
    }

  private:
    static void close_fd(int &fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    template <class Done> bool pump(Done done, std::chrono::milliseconds time = std::chrono::seconds(60))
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
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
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

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::vector<int> child_ends_;
    std::string pending_, out_text_, err_text_;
    bool close_after_ = false;
};

Result run(std::string_view input, const Options &opt = {})
{
    Child child(opt);
    child.send(input);
    child.close_input();
    return child.finish();
}

void expect_report(const Result &r, std::string_view report)
{
    EXPECT_EQ(r.out, std::string(kPrompt) + std::string(report));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// The reading rules, case by case.

struct Case {
    const char *name;
    std::string input;
    std::string_view report; // what follows the prompt
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << c.name;
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

const Case kCases[] = {
    {"typical", "123\n"s, "Ostania cyfra liczby 123 jest3"},
    {"negative", "-47"s, "Ostania cyfra liczby -47 jest-7"},
    {"zero", "0"s, "Ostania cyfra liczby 0 jest0"},
    {"ten", "10"s, "Ostania cyfra liczby 10 jest0"},
    {"plus", "+15"s, "Ostania cyfra liczby 15 jest5"},
    {"minus_zero", "-0"s, "Ostania cyfra liczby 0 jest0"},
    // leading white space, each kind and across lines
    {"blank", "   5"s, "Ostania cyfra liczby 5 jest5"},
    {"tab", "\t5"s, "Ostania cyfra liczby 5 jest5"},
    {"line_feed", "\n5"s, "Ostania cyfra liczby 5 jest5"},
    {"vertical_tab", "\v5"s, "Ostania cyfra liczby 5 jest5"},
    {"form_feed", "\f5"s, "Ostania cyfra liczby 5 jest5"},
    {"carriage_return", "\r5"s, "Ostania cyfra liczby 5 jest5"},
    {"lines_then_sign", "\n\n  +15xyz"s, "Ostania cyfra liczby 15 jest5"},
    {"crlf_lines", "\r\n\r\n-36\r\n"s, "Ostania cyfra liczby -36 jest-6"},
    {"every_kind", " \t\n\v\f\r-8"s, "Ostania cyfra liczby -8 jest-8"},
    {"long_white_space", std::string(100000, ' ') + "\n31"s, "Ostania cyfra liczby 31 jest1"},
    // leading zeros are just digits, however many
    {"leading_zeros", "007"s, "Ostania cyfra liczby 7 jest7"},
    {"negative_zeros", "-0009"s, "Ostania cyfra liczby -9 jest-9"},
    {"zeros_wider_than_32_bits", "0000000000000000000000000000042"s, "Ostania cyfra liczby 42 jest2"},
    // the first non-digit ends the number
    {"point", "3.9"s, "Ostania cyfra liczby 3 jest3"},
    {"comma", "1,000"s, "Ostania cyfra liczby 1 jest1"},
    {"blank_then_more", "12 34"s, "Ostania cyfra liczby 12 jest2"},
    {"letter", "42abc"s, "Ostania cyfra liczby 42 jest2"},
    {"base_prefix", "0x1A"s, "Ostania cyfra liczby 0 jest0"},
    {"octal_looking", "017"s, "Ostania cyfra liczby 17 jest7"},
    {"exponent", "2e5"s, "Ostania cyfra liczby 2 jest2"},
    {"sign_after_digits", "5-3"s, "Ostania cyfra liczby 5 jest5"},
    // no digit: 0
    {"letters", "abc"s, "Ostania cyfra liczby 0 jest0"},
    {"empty", ""s, "Ostania cyfra liczby 0 jest0"},
    {"only_white_space", " \n\t\r\n"s, "Ostania cyfra liczby 0 jest0"},
    {"minus_then_end", "-"s, "Ostania cyfra liczby 0 jest0"},
    {"plus_then_end", "\n+"s, "Ostania cyfra liczby 0 jest0"},
    {"minus_blank_digit", "- 5"s, "Ostania cyfra liczby 0 jest0"},
    {"plus_line_end_digit", "+\n5"s, "Ostania cyfra liczby 0 jest0"},
    {"two_signs", "--5"s, "Ostania cyfra liczby 0 jest0"},
    {"mixed_signs", "+-5"s, "Ostania cyfra liczby 0 jest0"},
    {"point_first", ".5"s, "Ostania cyfra liczby 0 jest0"},
    // the signed 32-bit bounds and beyond
    {"max", "2147483647"s, "Ostania cyfra liczby 2147483647 jest7"},
    {"min", "-2147483648"s, "Ostania cyfra liczby -2147483648 jest-8"},
    {"max_plus_one", "2147483648"s, "Ostania cyfra liczby 2147483647 jest7"},
    {"min_minus_one", "-2147483649"s, "Ostania cyfra liczby -2147483648 jest-8"},
    {"plus_beyond_max", "+3000000000"s, "Ostania cyfra liczby 2147483647 jest7"},
    {"two_to_32_plus_5", "4294967301"s, "Ostania cyfra liczby 2147483647 jest7"},
    {"negative_two_to_32", "-4294967296"s, "Ostania cyfra liczby -2147483648 jest-8"},
    {"beyond_64_bits", "18446744073709551621"s, "Ostania cyfra liczby 2147483647 jest7"},
    {"negative_beyond_64_bits", "-9223372036854775809"s, "Ostania cyfra liczby -2147483648 jest-8"},
    {"many_digits", std::string(100000, '9') + "\n"s, "Ostania cyfra liczby 2147483647 jest7"},
    {"many_negative_digits", "-"s + std::string(100000, '1'), "Ostania cyfra liczby -2147483648 jest-8"},
    {"many_digits_then_more", std::string(50000, '7') + " 5"s, "Ostania cyfra liczby 2147483647 jest7"},
    // bytes that are neither white space nor digits in the classic locale
    {"nul_first",
     "\0"s
     "5"s,
     "Ostania cyfra liczby 0 jest0"},
    {"nul_after_digits",
     "12\0"s
     "3"s,
     "Ostania cyfra liczby 12 jest2"},
    {"high_byte_first",
     "\xa0"s
     "5"s,
     "Ostania cyfra liczby 0 jest0"},
    {"utf8_no_break_space",
     "\xc2\xa0"s
     "5"s,
     "Ostania cyfra liczby 0 jest0"},
    {"high_byte_after_digits", "7\xb2"s, "Ostania cyfra liczby 7 jest7"},
    {"arabic_indic_digit", "\xd9\xa3"s, "Ostania cyfra liczby 0 jest0"},
};

class Reading : public testing::TestWithParam<Case> {};

TEST_P(Reading, WritesPromptAndReport)
{
    SCOPED_TRACE("input \"" + escaped(GetParam().input) + "\"");
    expect_report(run(GetParam().input), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reading, testing::ValuesIn(kCases), case_name);

// Generated inputs against a model of the reading rules.

struct Expected {
    std::int64_t x, y;
};

Expected model(std::string_view in)
{
    const auto space = [](char c) {
        return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < in.size() && space(in[i]))
        ++i;
    bool negative = false;
    if (i < in.size() && (in[i] == '+' || in[i] == '-'))
        negative = in[i++] == '-';
    const std::int64_t limit = std::int64_t{1} << 31; // magnitude saturates here
    std::int64_t magnitude = 0;
    bool any = false;
    for (; i < in.size() && digit(in[i]); ++i) {
        any = true;
        magnitude = std::min(magnitude * 10 + (in[i] - '0'), limit);
    }
    std::int64_t x = !any ? 0 : negative ? -magnitude : std::min(magnitude, limit - 1);
    return {x, x % 10};
}

std::string generate(std::mt19937_64 &rng)
{
    auto pick = [&](std::string_view from) { return from[rng() % from.size()]; };
    auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
    std::string s;
    if (chance(10)) { // raw bytes of every value
        for (auto n = rng() % 12; n > 0; --n)
            s += static_cast<char>(rng() & 0xff);
        return s;
    }
    for (auto n = rng() % 4; n > 0; --n)
        s += pick(" \t\n\v\f\r");
    if (chance(50))
        s += pick("+-+--+ ");
    if (chance(30)) { // near the bounds and other widths where wrapping would show
        const std::uint64_t bases[] = {std::uint64_t{1} << 31, std::uint64_t{1} << 32,
                                       std::uint64_t{1} << 63};
        s += std::string(rng() % 3, '0') + std::to_string(bases[rng() % 3] + rng() % 41 - 20);
        if (chance(20))
            s += std::string(rng() % 30, pick("0123456789"));
    } else {
        for (auto n = rng() % 14; n > 0; --n)
            s += pick("0123456789");
    }
    for (auto n = rng() % 4; n > 0; --n)
        s += pick("0123456789 +-.,x\n\r\t\v\fa\x1b\x7f\x80\xff\0"s);
    return s;
}

TEST(Model, GeneratedInputsMatchTheReadingRules)
{
    const auto seed = std::stoull(env_or("LASTDIGIT_SEED", std::to_string(std::random_device{}()).c_str()));
    const auto count = std::stoul(env_or("LASTDIGIT_CASES", "2000"));
    std::mt19937_64 rng(seed);
    for (unsigned long i = 0; i < count; ++i) {
        const std::string input = generate(rng);
        const Expected e = model(input);
        const Result r = run(input);
        const std::string want = std::string(kPrompt) + "Ostania cyfra liczby " + std::to_string(e.x) +
                                 " jest" + std::to_string(e.y);
        if (r.out != want || r.status != 0 || !r.err.empty()) {
            ADD_FAILURE() << "input \"" << escaped(input) << "\" (case " << i
                          << ", replay with LASTDIGIT_SEED=" << seed << ")\n  want: " << escaped(want)
                          << "\n  got:  " << escaped(r.out) << "\n  status " << r.status << ", stderr \""
                          << escaped(r.err) << "\"";
            return;
        }
    }
}

// How the program meets its streams.

TEST(Streams, PromptIsWrittenBeforeTheProgramWaits)
{
    Child child;
    // Standard input is an open, empty pipe: the whole prompt must come anyway.
    ASSERT_TRUE(child.await_output(kPrompt.size())) << "got only \"" << escaped(child.output()) << "\"";
    EXPECT_EQ(child.output(), kPrompt);
    // The answer must come at the line end, without waiting for the input to end.
    child.send("123\n");
    Result r = child.finish();
    expect_report(r, "Ostania cyfra liczby 123 jest3");
}

TEST(Streams, DigitsSplitAcrossWritesMakeOneNumber)
{
    Child child;
    ASSERT_TRUE(child.await_output(kPrompt.size()));
    child.send("-21");
    child.linger(std::chrono::milliseconds(300));
    EXPECT_EQ(child.output(), kPrompt) << "answered before the number ended";
    child.send("47483650\n");
    expect_report(child.finish(), "Ostania cyfra liczby -2147483648 jest-8");
}

TEST(Streams, ClosedStandardInputReadsAsNoNumber)
{
    Options opt;
    opt.in = kClosed;
    expect_report(run("", opt), "Ostania cyfra liczby 0 jest0");
}

TEST(Streams, InputFromAFile)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("\n  -1990 rest\n", file);
    std::fflush(file);
    std::rewind(file);
    Options opt;
    opt.in = fileno(file);
    expect_report(run("", opt), "Ostania cyfra liczby -1990 jest0");
    std::fclose(file);
}

TEST(Streams, FullStandardOutputStillExitsZeroQuietly)
{
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Options opt;
    opt.out = full;
    Result r = run("123\n", opt);
    close(full);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Streams, AtATerminalTheEchoedLineSeparatesPromptAndReport)
{
    if (launched())
        GTEST_SKIP() << "the launcher owns the terminal, so the echo is not the kernel's alone";
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    Options opt;
    opt.in = opt.out = slave;
    Child child(opt, master);
    close(slave);
    ASSERT_TRUE(child.await_output(kPrompt.size()));
    EXPECT_EQ(child.output(), kPrompt);
    child.send("123\r"); // typed digits and Enter
    Result r = child.finish();
    close(master);
    EXPECT_EQ(r.out, std::string(kPrompt) + "123\r\nOstania cyfra liczby 123 jest3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Streams, ArgumentsAndLocaleSettingsChangeNothing)
{
    Options opt;
    opt.args = {"--help", "-5", "7"};
    opt.env = {"LC_ALL=de_DE.UTF-8", "LANG=pl_PL.UTF-8", "LC_NUMERIC=en_US.UTF-8"};
    expect_report(run("1,234.5\n", opt), "Ostania cyfra liczby 1 jest1");
    expect_report(run("-1.234\n", opt), "Ostania cyfra liczby -1 jest-1");
}

} // namespace
