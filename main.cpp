#include <cstdint>
#include <iostream>

std::int32_t x, y;

int main()
{
    // Unsynchronised streams read standard input a block at a time; cin stays
    // tied to cout, so the prompt is still flushed before the read.
    std::ios_base::sync_with_stdio(false);

    std::cout << "Wpisz liczbe cakowita: ";
    std::cin >> x; // no digits: 0; out of range: the nearer bound
    y = x % 10;
    std::cout << "Ostania cyfra liczby " << x << " jest" << y;
    return 0;
}
