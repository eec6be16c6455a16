#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

// The folder that holds the generated tables: $COUNTRYSUM_BENCH_DATA when set, else the
// build's bench-data folder. It is created when missing.
std::filesystem::path dataFolder();

// Where the generated country table of rows rows is kept in the data folder. The file name
// carries the generator's version, so a table of an older generator is never reused.
std::filesystem::path countryTablePath(std::int64_t rows);

// The generated country table of rows rows in the data folder, made first when it is not there
// yet (which takes about half a minute for ten million rows). Sets *generated, when given, to
// whether the table was made now. Throws std::runtime_error when the table cannot be made.
std::filesystem::path countryTable(std::int64_t rows, bool *generated = nullptr);

// Writes, beside database, an alias file that defines DBDEMOS as that SQLite file, and
// returns its path, to be named by DBENGINE_CONFIG. Throws std::runtime_error when it cannot
// be written.
std::filesystem::path aliasFileFor(const std::filesystem::path &database);

// A figure of /proc/self/status in KiB, such as "VmRSS" or "VmHWM"; -1 when it is missing.
long statusKiB(const char *key);

// Lowers the process's recorded peak to its present size, so that VmHWM shows the peak of what
// follows only. Throws std::runtime_error when the system does not allow it.
void resetPeak();

} // namespace bench
