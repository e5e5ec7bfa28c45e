// Black-box tests: each case runs the program as a process, gives it bytes on
// standard input and checks standard output byte for byte, exit status 0 and
// an empty standard error.
//
// Environment, all optional (and those of harness.h):
//   LASTDIGIT_SEED      seed of the generated cases (default: random, printed)
//   LASTDIGIT_CASES     how many generated cases to run (default 2000)

#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using namespace harness;

// The reading rules, case by case.

struct Case {
    const char *name;
    std::string input;
    long long number; // the number the report names
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << c.name;
}

template <class C> std::string case_name(const testing::TestParamInfo<C> &info)
{
    return info.param.name;
}

const Case kCases[] = {
    {"typical", "123\n"s, 123},
    {"negative", "-47"s, -47},
    {"zero", "0"s, 0},
    {"ten", "10"s, 10},
    {"plus", "+15"s, 15},
    {"minus_zero", "-0"s, 0},
    // leading white space, each kind and across lines
    {"blank", "   5"s, 5},
    {"tab", "\t5"s, 5},
    {"line_feed", "\n5"s, 5},
    {"vertical_tab", "\v5"s, 5},
    {"form_feed", "\f5"s, 5},
    {"carriage_return", "\r5"s, 5},
    {"lines_then_sign", "\n\n  +15xyz"s, 15},
    {"crlf_lines", "\r\n\r\n-36\r\n"s, -36},
    {"every_kind", " \t\n\v\f\r-8"s, -8},
    {"long_white_space", std::string(100000, ' ') + "\n31"s, 31},
    // leading zeros are just digits, however many
    {"leading_zeros", "007"s, 7},
    {"negative_zeros", "-0009"s, -9},
    {"zeros_wider_than_32_bits", "0000000000000000000000000000042"s, 42},
    // the first non-digit ends the number
    {"point", "3.9"s, 3},
    {"comma", "1,000"s, 1},
    {"blank_then_more", "12 34"s, 12},
    {"letter", "42abc"s, 42},
    {"base_prefix", "0x1A"s, 0},
    {"octal_looking", "017"s, 17},
    {"exponent", "2e5"s, 2},
    {"sign_after_digits", "5-3"s, 5},
    // no digit: 0
    {"letters", "abc"s, 0},
    {"empty", ""s, 0},
    {"only_white_space", " \n\t\r\n"s, 0},
    {"minus_then_end", "-"s, 0},
    {"plus_then_end", "\n+"s, 0},
    {"minus_blank_digit", "- 5"s, 0},
    {"plus_line_end_digit", "+\n5"s, 0},
    {"two_signs", "--5"s, 0},
    {"mixed_signs", "+-5"s, 0},
    {"point_first", ".5"s, 0},
    // the signed 32-bit bounds and beyond
    {"max", "2147483647"s, 2147483647},
    {"min", "-2147483648"s, -2147483648},
    {"max_plus_one", "2147483648"s, 2147483647},
    {"min_minus_one", "-2147483649"s, -2147483648},
    {"plus_beyond_max", "+3000000000"s, 2147483647},
    {"two_to_32_plus_5", "4294967301"s, 2147483647},
    {"negative_two_to_32", "-4294967296"s, -2147483648},
    {"beyond_64_bits", "18446744073709551621"s, 2147483647},
    {"negative_beyond_64_bits", "-9223372036854775809"s, -2147483648},
    {"many_digits", std::string(100000, '9') + "\n"s, 2147483647},
    {"many_negative_digits", "-"s + std::string(100000, '1'), -2147483648},
    {"many_digits_then_more", std::string(50000, '7') + " 5"s, 2147483647},
    // bytes that are neither white space nor digits in the classic locale
    {"nul_first",
     "\0"s
     "5"s,
     0},
    {"nul_after_digits",
     "12\0"s
     "3"s,
     12},
    {"high_byte_first",
     "\xa0"s
     "5"s,
     0},
    {"utf8_no_break_space",
     "\xc2\xa0"s
     "5"s,
     0},
    {"high_byte_after_digits", "7\xb2"s, 7},
    // Ctrl-Z, the end of a Windows text file: a non-digit like any other
    {"ctrl_z_after_digits",
     "12\x1a"s
     "34"s,
     12},
    {"ctrl_z_first",
     "\x1a"s
     "5"s,
     0},
    {"arabic_indic_digit", "\xd9\xa3"s, 0},
};

class Reading : public testing::TestWithParam<Case> {};

TEST_P(Reading, WritesPromptAndReport)
{
    SCOPED_TRACE("input \"" + escaped(GetParam().input) + "\"");
    expect_report(run(GetParam().input), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reading, testing::ValuesIn(kCases), case_name<Case>);

// Generated inputs against a model of the reading rules.

// The number the reading rules give for an input.
std::int64_t model(std::string_view in)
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
    return !any ? 0 : negative ? -magnitude : std::min(magnitude, limit - 1);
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

// Generated inputs run in shards, so that each shard stays short under an
// emulator and the shards can run side by side.
constexpr unsigned kShards = 10;

class Model : public testing::TestWithParam<unsigned> {};

TEST_P(Model, GeneratedInputsMatchTheReadingRules)
{
    const auto base = std::stoull(env_or("LASTDIGIT_SEED", std::to_string(std::random_device{}()).c_str()));
    const auto total = std::stoul(env_or("LASTDIGIT_CASES", "2000"));
    ASSERT_GT(total, 0u) << "LASTDIGIT_CASES=0 would test nothing";
    const unsigned shard = GetParam();
    const auto seed = base + shard;
    const auto count = total / kShards + (shard < total % kShards ? 1 : 0);
    std::mt19937_64 rng(seed);
    for (unsigned long i = 0; i < count; ++i) {
        const std::string input = generate(rng);
        const Result r = run(input);
        const std::string want = std::string(kPrompt) + report(model(input));
        if (r.out != want || r.status != 0 || !r.err.empty()) {
            ADD_FAILURE() << "input \"" << escaped(input) << "\" (case " << i << " of shard " << shard
                          << ", replay with LASTDIGIT_SEED=" << base << ")\n  want: " << escaped(want)
                          << "\n  got:  " << escaped(r.out) << "\n  status " << r.status << ", stderr \""
                          << escaped(r.err) << "\"";
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, Model, testing::Range(0u, kShards));

// How the program meets its streams.

TEST(Streams, PromptIsWrittenBeforeTheProgramWaits)
{
    Child child;
    // Standard input is an open, empty pipe: the whole prompt must come anyway.
    ASSERT_TRUE(child.await_output(kPrompt.size())) << "got only \"" << escaped(child.output()) << "\"";
    EXPECT_EQ(child.output(), kPrompt);
    // The answer must come at the line end, without waiting for the input to end.
    child.send("123\n");
    expect_report(child.finish(), 123);
}

TEST(Streams, DigitsSplitAcrossWritesMakeOneNumber)
{
    Child child;
    ASSERT_TRUE(child.await_output(kPrompt.size()));
    child.send("-21");
    child.linger(300ms);
    EXPECT_EQ(child.output(), kPrompt) << "answered before the number ended";
    child.send("47483650\n");
    expect_report(child.finish(), -2147483648);
}

TEST(Streams, ClosedStandardInputReadsAsNoNumber)
{
    Options opt;
    opt.in = kClosed;
    expect_report(run("", opt), 0);
}

// A pseudo-terminal that is nobody's controlling terminal.
void open_terminal(int &master, int &slave)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
}

TEST(Streams, AtATerminalTheEchoedLineSeparatesPromptAndReport)
{
    if (windows_program())
        GTEST_SKIP() << "under wine the echo of a terminal is not the kernel's alone";
    int master = -1, slave = -1;
    ASSERT_NO_FATAL_FAILURE(open_terminal(master, slave));
    Options opt;
    opt.in = opt.out = slave;
    opt.feed = opt.drain = master;
    Child child(opt);
    close(slave);
    close(master);
    ASSERT_TRUE(child.await_output(kPrompt.size()));
    EXPECT_EQ(child.output(), kPrompt);
    child.send("123\r"); // typed digits and Enter
    Result r = child.finish();
    EXPECT_EQ(r.out, std::string(kPrompt) + "123\r\n" + report(123));
    expect_quiet(r);
}

TEST(Streams, ArgumentsAndLocaleSettingsChangeNothing)
{
    Options opt;
    opt.args = {"--help", "-5", "7"};
    opt.env = {"LC_ALL=de_DE.UTF-8", "LANG=pl_PL.UTF-8", "LC_NUMERIC=en_US.UTF-8"};
    expect_report(run("1,234.5\n", opt), 1);
    expect_report(run("-1.234\n", opt), -1);
}

// Standard input left non-blocking: what has not arrived yet is waited for,
// and what had arrived is kept; also while poll cannot wait, for want of a
// descriptor to spare.
TEST(Streams, NonBlockingInputIsWaitedFor)
{
    if (windows_program())
        GTEST_SKIP() << "Windows descriptors are never non-blocking";
    const struct {
        std::string_view at_start, meanwhile, later;
        bool no_descriptors; // RLIMIT_NOFILE 0 once at_start is taken, until later
    } arrivals[] = {{"", "", "123\n", false}, {"12", "", "3\n", false}, {"1", "2", "3\n", true}};
    for (const auto &a : arrivals) {
        SCOPED_TRACE("\"" + std::string(a.at_start) + "\" at start, \"" + std::string(a.meanwhile) +
                     "\" meanwhile" + (a.no_descriptors ? ", no descriptors" : ""));
        Options opt;
        opt.nonblocking_in = true;
        Child child(opt);
        child.send(a.at_start);
        ASSERT_TRUE(child.await_output(kPrompt.size()));
        ASSERT_TRUE(child.await_input_taken());
        if (a.no_descriptors)
            child.limit(RLIMIT_NOFILE, 0);
        child.send(a.meanwhile);
        child.linger(500ms);
        EXPECT_EQ(child.output(), kPrompt) << "answered before the number ended";
        // Back to ours before the end: a sanitizer's checks and its leak
        // report at exit open descriptors of their own.
        if (a.no_descriptors)
            child.limit(RLIMIT_NOFILE, -1);
        child.send(a.later);
        child.close_input();
        expect_report(child.finish(), 123);
    }
}

// A non-blocking socket that poll reports in error while read has nothing for
// it: an ICMP error on its queue, which reading SO_ERROR leaves there. Waiting
// on it must cost no CPU, and the number must be read when it comes.
TEST(Streams, WaitingOnASocketInErrorCostsNoCpu)
{
    if (windows_program())
        GTEST_SKIP() << "Windows descriptors are never non-blocking";
    const int in = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(in, 0) << std::strerror(errno);
    const int on = 1;
    ASSERT_EQ(setsockopt(in, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0) << std::strerror(errno);
    // A build with no network at all (lo down) may bind no loopback address,
    // or send nothing over it.
    bool no_loopback = false;
    const auto bound = [&no_loopback](int fd) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        const auto any = reinterpret_cast<sockaddr *>(&at);
        if (bind(fd, any, size) == 0)
            EXPECT_EQ(getsockname(fd, any, &size), 0) << std::strerror(errno);
        else if (errno == EADDRNOTAVAIL)
            no_loopback = true;
        else
            ADD_FAILURE() << "bind: " << std::strerror(errno);
        return at;
    };
    const sockaddr_in at = bound(in);
    // A port closed again at once: what is sent there comes back as ICMP
    // port unreachable.
    const int gone = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in closed = bound(gone);
    close(gone);
    const auto sent =
        no_loopback ? -1 : sendto(in, "?", 1, 0, reinterpret_cast<const sockaddr *>(&closed), sizeof closed);
    if (no_loopback || (sent == -1 && errno == ENETUNREACH)) {
        close(in);
        GTEST_SKIP() << "no loopback network here (a network namespace with lo down)";
    }
    ASSERT_EQ(sent, 1) << std::strerror(errno);
    pollfd ready = {in, POLLIN, 0};
    poll(&ready, 1, 1000); // until the error is back
    int error = 0;
    socklen_t size = sizeof error;
    ASSERT_EQ(getsockopt(in, SOL_SOCKET, SO_ERROR, &error, &size), 0) << std::strerror(errno);
    char byte;
    if (poll(&ready, 1, 0) != 1 || ready.revents != POLLERR || read(in, &byte, 1) != -1 || errno != EAGAIN)
        GTEST_SKIP() << "no socket here that poll reports in error while read says EAGAIN";

    Options opt;
    opt.in = in;
    Child child(opt);
    close(in);
    ASSERT_TRUE(child.await_output(kPrompt.size()));
    child.linger(2s);
    EXPECT_EQ(child.output(), kPrompt) << "answered before the number came";
    const int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(sendto(peer, "123\n", 4, 0, reinterpret_cast<const sockaddr *>(&at), sizeof at), 4);
    close(peer);
    const Result r = child.finish();
    expect_report(r, 123);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(r.cpu).count(), 300)
        << "ms of CPU time over a wait of 2 s";
}

// Under a small stack limit, as a sandbox may set: the program's own frames
// and buffers take a few KiB. exec puts the environment on the stack first,
// and that is the caller's, so the limit leaves room for ours besides.
TEST(Streams, ASmallStackIsEnough)
{
    if (windows_program())
        GTEST_SKIP() << "a Windows program's stack is not set by RLIMIT_STACK";
    if (launched())
        GTEST_SKIP() << "a launcher's own stack is not the program's";
    long environment = 0;
    for (char **e = environ; *e; ++e)
        environment += static_cast<long>(std::strlen(*e) + 1 + sizeof *e);
    Options opt;
    opt.stack_limit = (24 + (environment + 1023) / 1024) * 1024; // whole KiB, as ulimit -s sets
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        expect_report(run(c.input, opt), c.number);
        if (HasFailure())
            break;
    }
}

// A read error after digits ends the input as its end does: the digits stand.
// The program gets one end of a stream and takes "12" from it; then the last
// copy of our end closes, which fails the read the program waits in.
void expect_digits_to_stand_after_a_read_error(int program_end, int our_end)
{
    Options opt;
    opt.in = program_end;
    opt.feed = our_end;
    Child child(opt);
    close(program_end);
    close(our_end);
    child.send("12");
    child.linger(300ms);
    child.close_input();
    expect_report(child.finish(), 12);
}

TEST(Streams, ATerminalHangingUpEndsTheInput)
{
    if (windows_program())
        GTEST_SKIP() << "a raw terminal is a Unix notion";
    int master = -1, slave = -1;
    ASSERT_NO_FATAL_FAILURE(open_terminal(master, slave));
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    expect_digits_to_stand_after_a_read_error(slave, master); // EIO
}

TEST(Streams, AConnectionResetEndsTheInput)
{
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
    // Unread data on our side makes our close a reset for the program's.
    ASSERT_EQ(write(s[0], "?", 1), 1);
    expect_digits_to_stand_after_a_read_error(s[0], s[1]); // ECONNRESET
}

TEST(Streams, NonBlockingOutputMomentarilyFullGetsEveryByte)
{
    if (windows_program())
        GTEST_SKIP() << "Windows descriptors are never non-blocking";
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0) << std::strerror(errno);
    std::string before;
    for (const std::string block(4096, 'f');;) {
        const ssize_t n = write(p[1], block.data(), block.size());
        if (n <= 0)
            break;
        before.append(block, 0, static_cast<std::size_t>(n));
    }
    Options opt;
    opt.out = p[1];
    opt.drain = p[0];
    Child child(opt);
    close(p[0]);
    close(p[1]);
    std::this_thread::sleep_for(300ms); // nobody reads meanwhile: the prompt finds the pipe full
    child.send("123\n");
    child.close_input();
    Result r = child.finish();
    EXPECT_EQ(r.out.size(), before.size() + kPrompt.size() + report(123).size());
    EXPECT_TRUE(r.out == before + std::string(kPrompt) + report(123)) << escaped(r.out.substr(before.size()));
    expect_quiet(r);
}

// An unnamed temporary file holding bytes, its offset at the start. A test
// that cannot have one stops at once, saying why.
int temp_file(std::string_view bytes)
{
    std::string path = env_or("TMPDIR", "/tmp") + "/lastdigit-test.XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file " + path +
                                 " (TMPDIR): " + std::strerror(errno));
    unlink(path.c_str());
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0) << std::strerror(errno);
    return fd;
}

std::string rest_of(int fd)
{
    std::string rest;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        rest.append(buf, static_cast<std::size_t>(n));
    return rest;
}

// A run whose output fails still takes its number: from a seekable input,
// just the number, the offset left past it.
void expect_quiet_and_number_taken(Options opt)
{
    const int in = temp_file("123 rest");
    opt.in = in;
    Result r = run("", opt);
    expect_quiet(r);
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 3) << "the program did not take its number";
    close(in);
}

TEST(Streams, FullStandardOutputStillExitsZeroQuietly)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << "/dev/full: " << std::strerror(errno);
    ASSERT_EQ(write(full, "x", 1), -1) << "/dev/full is not full here";
    ASSERT_EQ(errno, ENOSPC) << "/dev/full is not full here: " << std::strerror(errno);
    Options opt;
    opt.out = full;
    expect_quiet_and_number_taken(opt);
    close(full);
}

TEST(Streams, ClosedStandardOutputStillExitsZeroQuietly)
{
    Options opt;
    opt.out = kClosed;
    expect_quiet_and_number_taken(opt);
}

// The reader of standard output gone: the run goes on quietly to exit status 0.
TEST(Streams, ReaderGoneBeforeThePrompt)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    Options opt;
    opt.out = p[1];
    expect_quiet_and_number_taken(opt);
    close(p[1]);
}

TEST(Streams, ReaderGoneAfterThePrompt)
{
    Child child;
    ASSERT_TRUE(child.await_output(kPrompt.size()));
    child.close_output();
    child.send("123\n");
    child.close_input();
    expect_quiet(child.finish());
}

// Past the file-size limit what fits is written, and nothing after the first
// failed write, even once the limit is raised again.
TEST(Streams, PastTheFileSizeLimitWhatFitsIsWritten)
{
    if (windows_program())
        GTEST_SKIP() << "Windows has no file-size limit of this kind";
    const struct {
        long limit;
        bool raised_while_waiting;
    } limits[] = {{30, false}, {10, true}}; // in the report; in the prompt
    for (const auto &l : limits) {
        SCOPED_TRACE("limit " + std::to_string(l.limit) + (l.raised_while_waiting ? ", then raised" : ""));
        const int out = temp_file("");
        Options opt;
        opt.out = out;
        opt.file_size_limit = l.limit;
        Child child(opt);
        if (l.raised_while_waiting) {
            child.send("\n"); // once it is read, the prompt's write has failed
            ASSERT_TRUE(child.await_input_taken());
            child.limit(RLIMIT_FSIZE, -1); // raised to ours
        }
        child.send("123\n");
        child.close_input();
        expect_quiet(child.finish());
        lseek(out, 0, SEEK_SET);
        EXPECT_EQ(rest_of(out),
                  (std::string(kPrompt) + report(123)).substr(0, static_cast<std::size_t>(l.limit)));
        close(out);
    }
}

// A file opened O_DIRECT, holding bytes, its offset at start; or -1 and
// why not, where the file system refuses O_DIRECT or lets an unaligned read
// through (then the case would show nothing). It is made in the working
// directory, the build tree under ctest, since TMPDIR is often tmpfs.
int direct_file(std::string_view bytes, off_t start, std::string &why_not)
{
    std::string path = "lastdigit-test.XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const int direct = open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    const int error = errno;
    unlink(path.c_str());
    close(fd);
    if (direct < 0) {
        why_not = "the file system of the working directory refuses O_DIRECT: "s + std::strerror(error);
        return -1;
    }
    alignas(4096) static char page[2 * 4096];
    if (pread(direct, page + 1, 4096, 0) >= 0) {
        why_not = "the file system of the working directory does not hold O_DIRECT reads to alignment";
        close(direct);
        return -1;
    }
    EXPECT_EQ(lseek(direct, start, SEEK_SET), start);
    return direct;
}

// A loop device of kBigBlock blocks, more than a page, holding bytes (a whole
// number of blocks), opened O_DIRECT, its offset at start; or -1 and why not.
// The kernel detaches it when its last descriptor is closed; its backing file
// is unlinked from the start.
constexpr int kBigBlock = 16384;

int direct_device(std::string_view bytes, off_t start, std::string &why_not)
{
    if (geteuid() != 0) {
        why_not = "a loop device needs root";
        return -1;
    }
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why_not = "no loop devices: /dev/loop-control: "s + std::strerror(errno);
        return -1;
    }
    const int file = temp_file(bytes);
    loop_config config{};
    config.fd = static_cast<unsigned>(file);
    config.block_size = kBigBlock;
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    int device = -1, direct = -1;
    // Another process may take the free device first: then the next one.
    for (int tries = 0; tries < 100 && direct < 0 && why_not.empty(); ++tries) {
        const int n = ioctl(control, LOOP_CTL_GET_FREE);
        const std::string path = "/dev/loop" + std::to_string(n);
        if (n < 0 || (device = open(path.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
            why_not = "no free loop device: " + path + ": " + std::strerror(errno);
        } else if (ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            direct = open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
            if (direct < 0)
                why_not = path + " refuses O_DIRECT: " + std::strerror(errno);
        } else if (errno != EBUSY) {
            why_not = "the kernel refuses a loop device of "s + std::to_string(kBigBlock) +
                      "-byte blocks: " + std::strerror(errno);
        }
        if (device >= 0)
            close(device);
    }
    close(file);
    close(control);
    if (direct < 0 && why_not.empty())
        ADD_FAILURE() << "every free loop device was taken by another process first";
    alignas(kBigBlock) static char block[kBigBlock];
    if (direct >= 0 && pread(direct, block, kBigBlock, kBigBlock / 4) >= 0) {
        why_not = "the loop device does not hold O_DIRECT reads to its blocks";
        close(direct);
        return -1;
    }
    if (direct >= 0) {
        EXPECT_EQ(lseek(direct, start, SEEK_SET), start);
    }
    return direct;
}

// What is left to read from an O_DIRECT descriptor's offset, read from the
// block below it. (Not through the page cache: Linux 7.3 fails a read there
// that starts inside an uncached block larger than a page, EIO.)
std::string rest_of_direct(int fd)
{
    const off_t at = lseek(fd, 0, SEEK_CUR);
    alignas(kBigBlock) static char block[kBigBlock];
    std::string from_block;
    for (off_t from = at - at % kBigBlock;;) {
        const ssize_t n = pread(fd, block, kBigBlock, from);
        if (n <= 0)
            break;
        from_block.append(block, static_cast<std::size_t>(n));
        from += n;
    }
    return from_block.substr(static_cast<std::size_t>(at % kBigBlock));
}

// Seekable input: each run leaves the file offset just past its number, so
// the byte that ended it is the next one read, by the next run or by another
// program.
struct FileCase {
    const char *name;
    std::string content;
    std::vector<long long> numbers;  // one run each
    std::string rest;                // what is left to read after them
    bool direct = false;             // opened O_DIRECT
    off_t start = 0;                 // the offset the caller leaves before the first run
    std::vector<off_t> offsets = {}; // if given, the offset after each run
    bool big_blocks = false;         // with direct: on a loop device, not a file in the working directory
};

std::ostream &operator<<(std::ostream &os, const FileCase &c)
{
    return os << c.name;
}

const FileCase kFileCases[] = {
    {"number_then_more", "12 34"s, {12}, " 34"s},
    {"lines_before", "\n  -1990 rest\n"s, {-1990}, " rest\n"s},
    {"runs_in_a_row", "1 22\n-333\t+4444 x 5"s, {1, 22, -333, 4444, 0, 0}, "x 5"s},
    {"to_the_end", "7\n"s, {7, 0}, ""s},
    {"number_beyond_the_first_block", std::string(100000, ' ') + "77 tail"s, {77}, " tail"s},
    {"digits_across_blocks", std::string(70000, '0') + "5\nrest"s, {5}, "\nrest"s},
    {"crlf_lines", "11\r\n22\r\n"s, {11, 22, 0}, ""s},
    // enough runs that a seek made after the report would show
    {"many_runs",
     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 end"s,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
     " end"s},
    {"direct_io", std::string(70000, '0') + "5\nrest"s, {5}, "\nrest"s, true},
    // O_DIRECT refuses reads off the block alignment, where a run leaves it
    {"direct_io_runs_in_a_row", "12 34"s, {12, 34}, ""s, true, 0, {2, 5}},
    {"direct_io_caller_left_unaligned", "xx-56 rest"s, {-56}, " rest"s, true, 2, {5}},
    {"direct_io_unaligned_across_blocks",
     std::string(4095, ' ') + "-9 8"s,
     {-9, 8, 0},
     ""s,
     true,
     4094,
     {4097, 4099, 4099}},
    {"direct_io_left_past_a_page",
     std::string(4096, 'x') + "  12 34"s,
     {12, 34},
     ""s,
     true,
     4096,
     {4100, 4103}},
    {"direct_io_unaligned_across_buffers",
     std::string(65535, ' ') + "-9 8"s,
     {-9, 8, 0},
     ""s,
     true,
     65534,
     {65537, 65539, 65539}},
};

class FileInput : public testing::TestWithParam<FileCase> {};

// A descriptor closed whichever way the test ends.
struct Closing {
    int fd;
    ~Closing()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Keeps this process, and the programs it starts, on the CPU it runs on while
// it lives. There the report's reader runs as soon as the report is written,
// before the program goes on: a seek made only after the report shows.
class OneCpu {
  public:
    OneCpu()
    {
        EXPECT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0) << std::strerror(errno);
        const int cpu = sched_getcpu();
        EXPECT_GE(cpu, 0) << std::strerror(errno);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(std::max(cpu, 0)), &one);
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0) << std::strerror(errno);
    }
    OneCpu(const OneCpu &) = delete;
    OneCpu &operator=(const OneCpu &) = delete;
    ~OneCpu() { sched_setaffinity(0, sizeof saved_, &saved_); }

  private:
    cpu_set_t saved_;
};

TEST_P(FileInput, EachRunLeavesTheRestUnread)
{
    const FileCase &c = GetParam();
    std::string why_not, content = c.content, rest = c.rest;
    if (c.big_blocks) { // zeros to the device's end
        const auto zeros = kBigBlock - content.size() % kBigBlock;
        content.append(zeros, '\0');
        rest.append(zeros, '\0');
    }
    const int in = c.big_blocks ? direct_device(content, c.start, why_not)
                   : c.direct   ? direct_file(content, c.start, why_not)
                                : temp_file(content);
    if (in < 0 && !why_not.empty())
        GTEST_SKIP() << why_not;
    const Closing closing{in};
    Options opt;
    opt.in = in;
    const OneCpu one_cpu;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
        const long long number = c.numbers[i];
        SCOPED_TRACE("run " + std::to_string(i + 1) + ", " + std::to_string(number));
        // Whoever reads the report may go on to read the file at once: the
        // offset must be in place before the report's first byte.
        Child child(opt);
        ASSERT_TRUE(child.await_output(kPrompt.size() + report(number).size())) << escaped(child.output());
        const off_t at_report = lseek(in, 0, SEEK_CUR);
        expect_report(child.finish(), number);
        EXPECT_EQ(lseek(in, 0, SEEK_CUR), at_report) << "the offset moved after the report";
        if (i < c.offsets.size()) {
            EXPECT_EQ(at_report, c.offsets[i]);
        }
    }
    if (c.direct) {
        EXPECT_TRUE(fcntl(in, F_GETFL) & O_DIRECT) << "the open file lost O_DIRECT";
    }
    EXPECT_EQ(escaped(c.direct ? rest_of_direct(in) : rest_of(in)), escaped(rest));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileInput, testing::ValuesIn(kFileCases), case_name<FileCase>);

// The O_DIRECT cases again, on a device whose blocks are larger than a page.
std::vector<FileCase> on_big_blocks()
{
    std::vector<FileCase> cases;
    for (const FileCase &c : kFileCases) {
        if (c.direct) {
            cases.push_back(c);
            cases.back().big_blocks = true;
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BigBlocks, FileInput, testing::ValuesIn(on_big_blocks()), case_name<FileCase>);

// Offsets past 2 GiB, where a 32-bit off_t ends: a sparse file read from 3 GiB.
TEST(Streams, SeekBackPastTwoGiB)
{
    const int in = temp_file("");
    const off_t start = off_t{3} << 30;
    ASSERT_EQ(pwrite(in, "12 34", 5, start), 5);
    ASSERT_EQ(lseek(in, start, SEEK_SET), start);
    Options opt;
    opt.in = in;
    expect_report(run("", opt), 12);
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), start + 2);
    close(in);
}

} // namespace
