/* The floor: the same two writes and one read as lastdigit, through bare
   system calls, with nothing else linked in that a static C program can avoid. */
#include <unistd.h>

int main(void)
{
    static const char prompt[] = "Wpisz liczbe cakowita: ";
    static const char head[] = "Ostania cyfra liczby ";
    char in[64], out[64], digits[16];
    write(1, prompt, sizeof prompt - 1);
    ssize_t n = read(0, in, sizeof in);
    long x = 0;
    int neg = 0;
    ssize_t i = 0;
    if (i < n && (in[i] == '-' || in[i] == '+'))
        neg = in[i++] == '-';
    for (; i < n && in[i] >= '0' && in[i] <= '9'; ++i)
        x = x * 10 + (in[i] - '0');
    if (neg)
        x = -x;

    size_t len = 0;
    for (size_t k = 0; k < sizeof head - 1; ++k)
        out[len++] = head[k];
    long v = x < 0 ? -x : x;
    int d = 0;
    do
        digits[d++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    if (x < 0)
        out[len++] = '-';
    while (d > 0)
        out[len++] = digits[--d];
    for (const char *s = " jest"; *s; ++s)
        out[len++] = *s;
    if (x % 10 < 0)
        out[len++] = '-';
    out[len++] = (char)('0' + (x < 0 ? -(x % 10) : x % 10));
    write(1, out, len);
    return 0;
}
