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
#include <unistd.h>
#endif

std::int32_t x, y;

namespace {

// Whether a failed read or write is worth another try: after a signal, or once
// a descriptor left non-blocking is ready. The Windows C runtime has neither.
bool again(int fd, bool writing)
{
#ifndef _WIN32
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLIN, 0};
        if (writing)
            ready.events = POLLOUT;
        return poll(&ready, 1, -1) >= 0 || errno == EINTR;
    }
#else
    (void)fd, (void)writing;
#endif
    return errno == EINTR;
}

// Standard input, a block at a time. A read error ends the input as its end does.
class Input final : public std::streambuf {
  public:
#ifdef _WIN32
    // Binary mode: the seek back counts exact bytes. The numbers read are the
    // same, since CR is white space and Ctrl-Z ends a number either way.
    Input()
    {
        _setmode(0, _O_BINARY);
    }
#endif
    // A seekable input is left just past what was taken from it.
    ~Input() override
    {
        lseek(0, static_cast<off_t>(gptr() - egptr()), SEEK_CUR);
    }

  private:
    int_type underflow() override
    {
        for (;;) {
            const auto n = read(0, buf_, sizeof buf_);
            if (n > 0) {
                setg(buf_, buf_, buf_ + n);
                return traits_type::to_int_type(*gptr());
            }
            if (n == 0 || !again(0, false))
                return traits_type::eof();
        }
    }

    char buf_[65536];
};

// Standard output. A write error drops the rest: there is no one to tell.
class Output final : public std::streambuf {
  public:
    Output()
    {
        setp(buf_, buf_ + sizeof buf_);
#ifndef _WIN32
        // A gone reader or the file-size limit fails a write, not the program.
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
#endif
    }
    // The report is written here, at exit. std::cout lets go of this buffer
    // because the library flushes it once more after static objects are gone.
    ~Output() override
    {
        sync();
        std::cout.rdbuf(nullptr);
    }

  private:
    int_type overflow(int_type c) override
    {
        sync();
        return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::not_eof(c)
                                                               : sputc(char_type(c));
    }

    int sync() override
    {
        for (const char *p = pbase(); p < pptr();) {
            const auto n = write(1, p, static_cast<unsigned>(pptr() - p));
            if (n > 0)
                p += n;
            else if (n == 0 || !again(1, true))
                break;
        }
        setp(buf_, buf_ + sizeof buf_);
        return 0;
    }

    char buf_[256];
};

Input input;
Output output;

} // namespace

int main()
{
    std::cin.rdbuf(&input);
    std::cout.rdbuf(&output);

    std::cout << "Wpisz liczbe cakowita: ";
    std::cin >> x; // no digits: 0; out of range: the nearer bound
    y = x % 10;
    std::cout << "Ostania cyfra liczby " << x << " jest" << y;
    return 0;
}
