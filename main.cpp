#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <streambuf>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <time.h>
#include <unistd.h>
#endif

std::int32_t x, y;

namespace {

// Whether a failed read or write is worth another try: after a signal, or on
// a descriptor the caller left non-blocking, once it is ready. The Windows C
// runtime has neither.
bool again(int fd, bool writing)
{
#ifndef _WIN32
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLIN, 0};
        if (writing)
            ready.events = POLLOUT;
        // poll refuses more descriptors than RLIMIT_NOFILE allows, so under a
        // limit of 0 a short nap stands in for it; so it does when poll
        // returns at once without the event, as for a socket's queued error,
        // which read does not clear. O_NONBLOCK stays: the open file is the
        // caller's too.
        if (poll(&ready, 1, -1) < 0 || !(ready.revents & ready.events)) {
            const timespec nap = {0, 10000000};
            nanosleep(&nap, nullptr);
        }
        return true;
    }
#else
    (void)fd, (void)writing;
#endif
    return errno == EINTR;
}

// Standard input, a block at a time. A read error ends the input as its end
// does: there is no one to tell.
class Input final : public std::streambuf {
  private:
    int_type underflow() override
    {
        for (;;) {
            const auto n = read(0, buf_, kSize);
            if (n > 0) {
                setg(buf_, buf_, buf_ + n);
                return traits_type::to_int_type(*gptr());
            }
            if (n < 0 && errno == EINVAL)
                return direct();
            if (n == 0 || !again(0, false))
                return traits_type::eof();
        }
    }

    // An O_DIRECT input refuses a read from an offset off the block
    // alignment, where the caller or the last run left it: read from the
    // aligned offset below it, and start the buffer at the offset.
    int_type direct()
    {
        const auto at = lseek(0, 0, SEEK_CUR);
        if (at < 0)
            return traits_type::eof();
        const auto skip = static_cast<int>(at % kSize);
        const auto n = lseek(0, at - skip, SEEK_SET) < 0 ? -1 : read(0, buf_, kSize);
        if (n <= skip) {
            lseek(0, at, SEEK_SET);
            return traits_type::eof();
        }
        setg(buf_, buf_ + skip, buf_ + n);
        return traits_type::to_int_type(*gptr());
    }

    // What was read past the number goes back to a seekable input, as fflush
    // does for a C stream, so that whoever reads the open file next starts there.
    int sync() override
    {
        if (lseek(0, static_cast<off_t>(gptr() - egptr()), SEEK_CUR) != -1)
            setg(buf_, buf_, buf_);
        return 0;
    }

    // O_DIRECT wants the offset, length and memory of a read aligned to the
    // device's block, 64 KiB at most: so 64 KiB on a 64 KiB boundary, found
    // in twice the space, since a loader may not honour that much alignas.
    // Static: a small stack would not hold it.
    static constexpr int kSize = 65536;
    static inline char space_[2 * kSize];
    char *const buf_ = space_ + (-reinterpret_cast<std::uintptr_t>(space_) & (kSize - 1));
};

// Standard output. A failed write is final: sync reports it, std::cout takes
// badbit and drops the rest, so what was written stays a prefix of the output.
class Output final : public std::streambuf {
  public:
    Output() { setp(buf_, buf_ + sizeof buf_); }

  private:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::not_eof(c)
                                                               : sputc(char_type(c));
    }

    int sync() override
    {
        const char *p = pbase();
        while (p < pptr()) {
            const auto n = write(1, p, static_cast<unsigned>(pptr() - p));
            if (n > 0)
                p += n;
            else if (n == 0 || !again(1, true))
                break;
        }
        const bool written = p == pptr();
        setp(buf_, buf_ + sizeof buf_);
        return written ? 0 : -1;
    }

    char buf_[256];
};

} // namespace

int main()
{
#ifndef _WIN32
    // A gone reader or the file-size limit fails a write, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#else
    // Binary mode, so that the seek back counts the bytes read. The numbers
    // are the same: CR is white space and Ctrl-Z ends a number either way.
    _setmode(0, _O_BINARY);
#endif
    Input input;
    Output output;
    std::cin.rdbuf(&input);
    std::cout.rdbuf(&output);

    std::cout << "Wpisz liczbe cakowita: " << std::flush;
    std::cin >> x;
    input.pubsync(); // before the report: its reader may read the file next
    y = x % 10;
    std::cout << "Ostania cyfra liczby " << x << " jest" << y << std::flush;

    // The library flushes std::cout once more at exit, after these are gone.
    std::cin.rdbuf(nullptr);
    std::cout.rdbuf(nullptr);
    return 0;
}
