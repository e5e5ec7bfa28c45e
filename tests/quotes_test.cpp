// Holds every quote of the program's texts outside the program (the manual
// page, the READMEs, the docs, the benchmark, the scripts) to the texts in
// texts.h, so that a text changed in one place and not in another fails.
//
// A quote is recognised by its words: every line holding a word that begins
// as a word of the texts does (its first four letters, in any case: so a
// misspelt or corrected word too) must hold such words only inside one of
// these forms, spelt exactly:
//   - the prompt, followed by something other than a blank or a line end;
//   - a report for a number N in the 32-bit range, as the harness builds it,
//     not followed by another digit or a \n;
//   - a report with placeholders (N and D, %d, {x}, $x) for number and digit;
//   - the report's head or its verb alone, as a quoted piece.
// A line that starts with the prompt and ends with a report shows the
// program's output: the nearest command above it ("$ ...") must end the line
// itself, with an echo after lastdigit, since the program writes no line end.

#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace harness;
namespace fs = std::filesystem;

constexpr std::string_view kOpenQuotes[] = {"\"", "'", "`", "\xe2\x80\x9c"};  // and “
constexpr std::string_view kCloseQuotes[] = {"\"", "'", "`", "\xe2\x80\x9d"}; // and ”

bool starts_with(std::string_view s, std::size_t at, std::string_view what)
{
    return at <= s.size() && s.substr(at, what.size()) == what;
}

bool ends_with(std::string_view s, std::size_t at, std::string_view what)
{
    return at >= what.size() && s.substr(at - what.size(), what.size()) == what;
}

bool letter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80);
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// A \n or \r written out, as in a string literal, its backslash maybe
// escaped in turn (\\n in a script's string that printf reads).
bool line_end_escape(std::string_view s, std::size_t at)
{
    std::size_t i = at;
    while (i < s.size() && s[i] == '\\')
        ++i;
    return i > at && i < s.size() && (s[i] == 'n' || s[i] == 'r');
}

bool quoted_piece(std::string_view line, std::size_t from, std::size_t to)
{
    bool open = false, close = false;
    for (auto q : kOpenQuotes)
        open = open || ends_with(line, from, q);
    for (auto q : kCloseQuotes)
        close = close || starts_with(line, to, q);
    return open && close;
}

// The length of a placeholder at `at` (N, D, %d, %ld, {x}, {}, $x, ${x}), or 0.
std::size_t placeholder(std::string_view s, std::size_t at)
{
    if (at >= s.size())
        return 0;
    const char c = s[at];
    std::size_t n = 1;
    if (c >= 'A' && c <= 'Z')
        return at + 1 < s.size() && std::isalpha(static_cast<unsigned char>(s[at + 1])) ? 0 : 1;
    if (c == '%') {
        while (at + n < s.size() && std::isalpha(static_cast<unsigned char>(s[at + n])))
            ++n;
        return n > 1 ? n : 0;
    }
    if (c == '{' || (c == '$' && starts_with(s, at + 1, "{"))) {
        const auto end = s.find('}', at);
        return end == std::string_view::npos ? 0 : end + 1 - at;
    }
    if (c == '$') {
        while (at + n < s.size() && (std::isalnum(static_cast<unsigned char>(s[at + n])) || s[at + n] == '_'))
            ++n;
        return n > 1 ? n : 0;
    }
    return 0;
}

// The end of a well-formed report at `at` (which holds kReportHead), or 0.
// `concrete` tells whether it names a number rather than placeholders.
std::size_t report_end(std::string_view line, std::size_t at, bool &concrete)
{
    std::size_t i = at + kReportHead.size();
    concrete = false;
    if (i < line.size() && (digit(line[i]) || line[i] == '-')) {
        const bool negative = line[i] == '-';
        long long n = 0;
        std::size_t j = i + negative;
        for (; j < line.size() && digit(line[j]) && n <= INT_MAX; ++j)
            n = n * 10 + (line[j] - '0');
        n = negative ? -n : n;
        if (j == i + negative || n < INT_MIN || n > INT_MAX || !starts_with(line, at, report(n)))
            return 0;
        concrete = true;
        i = at + report(n).size();
    } else {
        const std::size_t number = placeholder(line, i);
        if (number == 0 || !starts_with(line, i + number, kReportVerb))
            return 0;
        i += number + kReportVerb.size();
        const std::size_t last = placeholder(line, i);
        if (last == 0)
            return 0;
        i += last;
    }
    if (i < line.size() && (digit(line[i]) || line_end_escape(line, i)))
        return 0;
    return i;
}

// A line of the manual page as a reader sees it, near enough: the arguments
// of the font macros joined, font changes dropped, the usual escapes read.
std::string roff_text(std::string_view line)
{
    std::string text;
    static const char *const kFontMacros[] = {".B ",  ".I ",  ".R ",  ".BR ", ".RB ",
                                              ".BI ", ".IB ", ".IR ", ".RI "};
    bool macro = false;
    for (const char *m : kFontMacros)
        macro = macro || starts_with(line, 0, m);
    if (macro) {
        std::size_t i = line.find(' ');
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            if (i < line.size() && line[i] == '"') {
                const auto end = line.find('"', i + 1);
                text += line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
                i = end == std::string_view::npos ? line.size() : end + 1;
            } else {
                const auto end = std::min(line.find(' ', i), line.size());
                text += line.substr(i, end - i);
                i = end;
            }
        }
    } else {
        text = line;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == '&') // a mark of no width
            continue;
        if (e == '-' || e == ' ' || e == '\\')
            out += e;
        else if (e == 'e')
            out += '\\';
        else if (e == 'f' && i + 1 < text.size())
            i = text[i + 1] == '('   ? i + 3
                : text[i + 1] == '[' ? std::min(text.find(']', i), text.size())
                                     : i + 1;
        else if (e == '(' && i + 2 < text.size()) {
            const std::string_view name = std::string_view(text).substr(i + 1, 2);
            out += name == "lq"   ? "\xe2\x80\x9c"
                   : name == "rq" ? "\xe2\x80\x9d"
                   : name == "aq" ? "'"
                   : name == "dq" ? "\""
                                  : "?";
            i += 2;
        } else {
            out += '\\';
            out += e;
        }
    }
    return out;
}

// The first four letters, in lower case, of each word of the texts.
std::vector<std::string> stems()
{
    std::vector<std::string> found;
    for (std::string_view text : {kPrompt, kReportHead, kReportVerb}) {
        std::string word;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && letter(text[i])) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
                continue;
            }
            if (word.size() >= 4 && std::find(found.begin(), found.end(), word.substr(0, 4)) == found.end())
                found.push_back(word.substr(0, 4));
            word.clear();
        }
    }
    return found;
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What is wrong with the quotes in a file's text, a line each; `name` tells
// the format (a manual page ends in .1).
std::vector<std::string> problems(const std::string &name, std::string_view text)
{
    const bool roff = name.size() > 2 && name.compare(name.size() - 2, 2, ".1") == 0;
    std::vector<std::string> found;
    std::string last_command; // the nearest "$ " line above
    const auto raw_lines = lines_of(text);
    for (std::size_t n = 0; n < raw_lines.size(); ++n) {
        const std::string line = roff ? roff_text(raw_lines[n]) : raw_lines[n];
        const std::string where = name + ":" + std::to_string(n + 1) + ": ";
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos && starts_with(line, first, "$ "))
            last_command = line.substr(first + 2);

        std::vector<bool> covered(line.size(), false);
        const auto cover = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                covered[i] = true;
        };
        for (auto at = line.find(kPrompt); at != std::string::npos; at = line.find(kPrompt, at + 1)) {
            const std::size_t end = at + kPrompt.size();
            if (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
                !line_end_escape(line, end))
                cover(at, end);
        }
        for (auto at = line.find(kReportHead); at != std::string::npos; at = line.find(kReportHead, at + 1)) {
            bool concrete = false;
            if (const std::size_t end = report_end(line, at, concrete)) {
                cover(at, end);
                if (concrete && first != std::string::npos && starts_with(line, first, kPrompt) &&
                    last + 1 == end) {
                    const auto program = last_command.find("lastdigit");
                    if (program == std::string::npos ||
                        last_command.find("echo", program) == std::string::npos)
                        found.push_back(where +
                                        "shows a line end after the report, which the program does not "
                                        "write (the command above needs an echo after lastdigit): " +
                                        raw_lines[n]);
                }
            } else if (quoted_piece(line, at, at + kReportHead.size())) {
                cover(at, at + kReportHead.size());
            }
        }
        for (auto at = line.find(kReportVerb); at != std::string::npos; at = line.find(kReportVerb, at + 1)) {
            if (!covered[at] && quoted_piece(line, at, at + kReportVerb.size()))
                cover(at, at + kReportVerb.size());
        }

        std::string lower(line);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto &stem : stems()) {
            bool wrong = false;
            for (auto at = lower.find(stem); at != std::string::npos && !wrong;
                 at = lower.find(stem, at + 1)) {
                if (at > 0 && letter(lower[at - 1]))
                    continue;
                for (std::size_t i = at; i < at + stem.size(); ++i)
                    wrong = wrong || !covered[i];
            }
            if (wrong) {
                found.push_back(where + "quotes a text other than the program's (\"" + std::string(kPrompt) +
                                "\", \"" + std::string(kReportHead) + "N" + std::string(kReportVerb) +
                                "D\"): " + raw_lines[n]);
                break;
            }
        }
    }
    return found;
}

// The files that quote the texts, and every file of the folders that may.
std::vector<fs::path> quoting_files()
{
    const fs::path root = LASTDIGIT_SOURCE_DIR;
    std::vector<fs::path> files;
    for (const char *f :
         {"README.md", "lastdigit.1", "cmake/README-windows.txt.in", "tests/wine-starts", ".ci/run"})
        files.push_back(root / f);
    for (const char *folder : {"bench", "docs"})
        for (const auto &entry : fs::directory_iterator(root / folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    return files;
}

TEST(Quotes, TheDocsQuoteTheProgramsTexts)
{
    const fs::path root = LASTDIGIT_SOURCE_DIR;
    for (const auto &path : quoting_files()) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        std::ostringstream text;
        text << in.rdbuf();
        for (const auto &problem : problems(path.lexically_relative(root).string(), text.str()))
            ADD_FAILURE() << problem;
    }
}

// The check itself: each quote below is off the program's texts by a slip an
// edit could make.
TEST(Quotes, DriftIsFound)
{
    const std::string prompt(kPrompt), head(kReportHead), verb(kReportVerb);
    const auto insert = [](std::string s, std::size_t at, const char *what) { return s.insert(at, what); };
    const auto replace = [](std::string s, std::size_t at, const char *what) {
        return s.replace(at, 1, what);
    };
    const std::string cut = prompt.substr(0, prompt.size() - 1); // its last blank gone
    const std::string shown = "    $ echo -47 | lastdigit; echo\n    " + prompt;
    const struct {
        const char *name;
        std::string text;
    } drifted[] = {
        {"README.md",
         "| `" + insert(prompt, 15, "l") + "` | \"Enter an integer: \" |"}, // a spelling corrected
        {"README.md", "| `" + replace(prompt, 11, "\xc4\x99") + "` |"},     // a Polish letter
        {"README.md", "| `" + insert(head, 4, "t") + "N" + verb + "D` |"},
        {"README.md", "| `" + head + "N" + verb + " D` |"},
        {"README.md", shown + head + "-47" + verb + " -7"},
        {"README.md", shown + head + "-47" + verb + "7"},
        {"README.md", shown + report(-47) + "7"},
        {"README.md", "    $ echo 1e10 | lastdigit; echo\n    " + prompt + report(99999999999)},
        {"README.md",
         "    $ echo -47 | lastdigit\n    " + prompt + report(-47)}, // a line end it does not write
        {"lastdigit.1", ".RB \\(lq \"" + cut + "\" \\(rq"},
        {"lastdigit.1", ".RB \\(lq \"" + head + "\" \\fIN\\fP \"" + verb + " \" \\fID\\fP \\(rq"},
        {"lastdigit.1", "$ echo \\-47 | lastdigit\n" + prompt + head + "\\-47" + verb + "\\-7"},
        {"floor.c", "    static const char prompt[] = \"" + cut + "\\n\";"},
        {"floor.c", "    for (const char *s = \"" + verb + " \"; *s; ++s)"},
        {"run", "           \"printf '" + head + "%d" + verb + "%d\\\\n' \\\"$x\\\" $((x % 10))\")"},
        {"run", "    \"awk\": [\"awk\", \"BEGIN { printf \\\"" + head + "%d" + verb +
                    "%d\\\\n\\\", x, x % 10 }\"],"},
        {"README-windows.txt.in", "    " + head + "123" + verb + " 3"},
    };
    for (const auto &d : drifted)
        EXPECT_FALSE(problems(d.name, d.text).empty()) << "not found: " << d.text;
}

} // namespace
