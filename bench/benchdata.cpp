/*
 * Keeps the benchmarks' generated tables in one folder and reads the process's memory figures from
 * /proc. The row count and generator version fix a table's path, and a table is generated only
 * when nothing exists there. An alias file then points DBDEMOS at a chosen database.
 */
#include "benchdata.h"

#include "countrygenerator.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace bench {

std::filesystem::path dataFolder()
{
    const char *configured = std::getenv("COUNTRYSUM_BENCH_DATA");
    // A variable that is set but empty also falls back to the default folder.
    const std::filesystem::path folder =
        configured && *configured ? configured : COUNTRYSUM_BENCH_DEFAULT_DATA;
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path countryTablePath(std::int64_t rows)
{
    return dataFolder() / ("country-" + std::to_string(rows) + "-g" +
                           std::to_string(CountryGeneratorVersion) + ".sqlite");
}

std::filesystem::path countryTable(std::int64_t rows, bool *generated)
{
    const std::filesystem::path path = countryTablePath(rows);
    const bool missing = !std::filesystem::exists(path);
    if (missing)
        generateCountries(path.string(), rows);
    if (generated)
        *generated = missing;
    return path;
}

std::filesystem::path aliasFileFor(const std::filesystem::path &database)
{
    std::filesystem::path path = database;
    path.replace_extension(".ini");
    // Written under a temporary name first, so a benchmark running beside this one never reads
    // half a file.
    const std::filesystem::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::trunc);
        // The absolute path keeps the alias valid from any working directory.
        file << "[DBDEMOS]\nDRIVER = SQLITE\nPATH = "
             << std::filesystem::absolute(database).string() << '\n';
        // Flushing brings out a failed open or write here, before the rename can replace a good
        // file.
        if (!file.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
    return path;
}

long statusKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ':';
    for (std::string line; std::getline(status, line);) {
        // stol skips the padding after the colon and stops at the unit.
        if (line.starts_with(prefix))
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

void resetPeak()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    // The write is buffered, so a refusal shows only once flushed.
    if (!clearRefs.flush())
        throw std::runtime_error("cannot reset the peak through /proc/self/clear_refs");
}

} // namespace bench
