// countrysum-generate: writes a country-like SQLite table of any size for the benchmarks.
//
//   countrysum-generate <file.sqlite> <rows>

#include "countrygenerator.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: countrysum-generate <file.sqlite> <rows>\n"
                 "Writes the table country (Name, Capital, Area, Population) with <rows> rows\n"
                 "(0 to %lld) to <file.sqlite>, replacing the file when it exists.\n",
                 static_cast<long long>(bench::MaxCountryRows));
    return 2;
}

} // namespace

// Exits with 2 for wrong arguments, 1 when generating fails and 0 on success. The time printed
// covers the whole of generateCountries, syncing included.
int main(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    const char *path = argv[1];
    const char *text = argv[2];
    std::int64_t rows = -1;
    const char *end = text + std::strlen(text);
    // from_chars takes no leading space or plus sign and stops at the first character that is not
    // a digit. "12x" parses as 12 with rest at the "x", so comparing rest with end rejects it; an
    // empty argument or a number too large for 64 bits sets error.
    const auto [rest, error] = std::from_chars(text, end, rows);
    if (error != std::errc() || rest != end || rows < 0 || rows > bench::MaxCountryRows)
        return usage();

    const auto started = std::chrono::steady_clock::now();
    try {
        bench::generateCountries(path, rows);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "countrysum-generate: %s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%s: %lld rows in %.1f s\n", path, static_cast<long long>(rows), took.count());
    return 0;
}
