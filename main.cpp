#include <cstdint>
#include <iostream>

std::int32_t x, y;

int main()
{
    std::cout << "Wpisz liczbe cakowita: ";
    std::cin >> x; // no digits: 0; out of range: the nearer bound
    y = x % 10;
    std::cout << "Ostania cyfra liczby " << x << " jest" << y;
    return 0;
}
