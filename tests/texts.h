// The program's texts, byte for byte, misspellings and missing blanks
// included: the one copy in the tests. The suite builds what the program must
// write from them, and the quotes check holds the docs to them.
#pragma once

#include <string>
#include <string_view>

namespace harness {

constexpr std::string_view kPrompt = "Wpisz liczbe cakowita: ";
// The report is kReportHead, the number, kReportVerb and the last digit, with
// the number's sign; no line end follows.
constexpr std::string_view kReportHead = "Ostania cyfra liczby ";
constexpr std::string_view kReportVerb = " jest";

// The report sentence for a number.
inline std::string report(long long x)
{
    return std::string(kReportHead) + std::to_string(x) + std::string(kReportVerb) + std::to_string(x % 10);
}

} // namespace harness
