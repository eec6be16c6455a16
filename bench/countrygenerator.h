#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Bumped whenever the generated values change, so that cached tables are made again.
constexpr int CountryGeneratorVersion = 1;

// The most rows a generated table can have: names stay unique and within 24 characters.
constexpr std::int64_t MaxCountryRows = 1'000'000'000'000;

// The name of row index (0-based) of a table of rows rows: syllables and sometimes a suffix,
// at most 24 ASCII characters. Names ascend with index in SQLite's binary order, so a table
// is written in key order. index must be below rows.
std::string countryName(std::int64_t index, std::int64_t rows);

// Writes a SQLite database at path holding the table
//   country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT, Area REAL, Population REAL)
// with rows rows of plausible values that depend only on the row's index and the row count.
// About one value in a hundred of Capital, Area and Population is null; some areas have a
// fraction. The file is built under a temporary name and renamed into place when complete, so
// an existing file at path is replaced only by a whole new one. Throws std::runtime_error when
// rows is out of range (0 to MaxCountryRows) or the file cannot be written.
void generateCountries(const std::string &path, std::int64_t rows);

} // namespace bench
