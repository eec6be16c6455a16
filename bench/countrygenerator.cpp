/*
 * Computes a country-like table of any size and writes it to a SQLite file. Values are worked out
 * from rowHash with a column number of their own, so no random state passes from row to row.
 * generateCountries checks the row count, has writeTable fill a temporary file through a
 * Connection, syncs and renames it, then syncs the folder; this order keeps a half-written table
 * from appearing under the final name.
 */
#include "countrygenerator.h"

#include "engine/countrytable.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

// Consonant-vowel syllables in ascending order; every syllable is two characters, so a word of
// a fixed number of syllables sorts as the number its syllables spell in base 80.
constexpr std::string_view Consonants = "bdfghjklmnprstvz";
constexpr std::string_view Vowels = "aeiou";
constexpr std::int64_t SyllableCount = 16 * 5;

constexpr std::array<std::string_view, 6> NameSuffixes = {" Islands", " Republic", "ia",
                                                          "ia",       "stan",      "land"};
constexpr std::array<std::string_view, 6> CapitalSuffixes = {" City", "ville", "burg",
                                                             "port",  "grad",  " Town"};

std::uint64_t mix(std::uint64_t x)
{
    // splitmix64: a fixed, well-spread hash, so values depend on the row alone.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Columns 0 to 7 fit between one row and the next: row 3, column 2 hashes 26. A column 8 would
// share its hash with column 0 of the following row.
std::uint64_t rowHash(std::int64_t index, int column)
{
    return mix(std::uint64_t(index) * 8 + std::uint64_t(column));
}

// syllable must lie in 0 to 79. For 7, the consonant is number 7 / 5 = 1 and the vowel number 7 %
// 5 = 2, which gives "di".
void appendSyllable(std::string &text, std::int64_t syllable, bool capital)
{
    const char consonant = Consonants[std::size_t(syllable / 5)];
    text += capital ? char(consonant - 'a' + 'A') : consonant;
    text += Vowels[std::size_t(syllable % 5)];
}

// A number in [0, 1) from the top 53 bits of a hash.
double unitFraction(std::uint64_t hash)
{
    return double(hash >> 11) * 0x1.0p-53;
}

// A value spread evenly over the orders of magnitude from low to high.
double logUniform(std::uint64_t hash, double low, double high)
{
    // The hash sets the exponent, so equal ratios are equally likely: a fraction of 0.5 gives the
    // geometric mean, about 269,000 for 50 to 1.45e9. low must be above zero.
    return low * std::pow(high / low, unitFraction(hash));
}

bool isNull(std::uint64_t hash)
{
    return hash % 100 == 0;
}

std::string capitalName(std::int64_t index)
{
    const std::uint64_t hash = rowHash(index, 1);
    std::string capital;
    const int syllables = 2 + int(hash % 2);
    // Bit 0 has chosen two or three syllables; the base-80 digits start at bit 8. Capitals may
    // repeat, as the column is not a key.
    std::uint64_t digits = hash >> 8;
    for (int i = 0; i < syllables; ++i) {
        appendSyllable(capital, std::int64_t(digits % SyllableCount), i == 0);
        digits /= SyllableCount;
    }
    if (const std::uint64_t suffix = (hash >> 40) % 16; suffix < CapitalSuffixes.size())
        capital += CapitalSuffixes[suffix];
    return capital;
}

double area(std::int64_t index)
{
    const std::uint64_t hash = rowHash(index, 2);
    const double value = logUniform(hash, 0.44, 17.1e6);
    // A quarter of the areas keep a fraction, two decimals below 1000 and one from there on:
    // 12.346 becomes 12.35. The test uses the two lowest bits, which unitFraction drops, so it
    // does not favour small or large areas.
    if ((hash & 3) == 0) {
        const double scale = value < 1000 ? 100 : 10;
        return std::max(0.01, std::round(value * scale) / scale);
    }
    return std::max(1.0, std::round(value));
}

double population(std::int64_t index)
{
    return std::round(logUniform(rowHash(index, 3), 50, 1.45e9));
}

class Connection
{
public:
    explicit Connection(const std::string &path)
    {
        const int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // A failed open usually still leaves a handle, which holds the message and has to be
        // closed here: the destructor does not run when the constructor throws.
        if (rc != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            throw std::runtime_error("cannot create " + path + ": " + message);
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    // The statement goes first, because sqlite3_close refuses while one is outstanding. Both calls
    // ignore null, so nothing happens here after a successful close().
    ~Connection()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }

    void check(int rc, const char *what) const
    {
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(m_db));
    }
    void exec(const char *sql) { check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), sql); }
    sqlite3_stmt *prepare(const char *sql)
    {
        check(sqlite3_prepare_v2(m_db, sql, -1, &m_insert, nullptr), sql);
        return m_insert;
    }
    // Closes the connection; an error here means the file may be incomplete.
    void close()
    {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
        check(sqlite3_close(m_db), "close");
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

void bindText(sqlite3_stmt *statement, int column, const std::string &text)
{
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so text must stay alive and
    // unchanged until the statement has been stepped.
    sqlite3_bind_text(statement, column, text.data(), int(text.size()), SQLITE_STATIC);
}

void bindNumber(sqlite3_stmt *statement, int column, bool null, double value)
{
    if (null)
        sqlite3_bind_null(statement, column);
    else
        sqlite3_bind_double(statement, column, value);
}

void writeTable(const std::string &path, std::int64_t rows)
{
    Connection db(path);
    // Nothing needs protecting while the file is still under its temporary name.
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    db.exec("PRAGMA locking_mode = EXCLUSIVE");
    db.exec("PRAGMA cache_size = -65536");
    db.exec(engine::countryTableStatement().toStdString().c_str());
    // One transaction holds all the inserts; otherwise each row would be a commit of its own.
    db.exec("BEGIN");
    sqlite3_stmt *insert = db.prepare(engine::countryInsertStatement().toStdString().c_str());
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::string name = countryName(i, rows);
        const std::string capital = capitalName(i);
        bindText(insert, 1, name);
        if (isNull(rowHash(i, 4) >> 3))
            sqlite3_bind_null(insert, 2);
        else
            bindText(insert, 2, capital);
        bindNumber(insert, 3, isNull(rowHash(i, 5) >> 3), area(i));
        bindNumber(insert, 4, isNull(rowHash(i, 6) >> 3), population(i));
        db.check(sqlite3_step(insert), "insert");
        // A statement has to be reset before its parameters can be bound again for the next row.
        sqlite3_reset(insert);
    }
    db.exec("COMMIT");
    db.close();
}

void syncPath(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot sync " + path);
    }
    ::close(fd);
}

} // namespace

std::string countryName(std::int64_t index, std::int64_t rows)
{
    int syllables = 3;
    std::int64_t space = SyllableCount * SyllableCount * SyllableCount;
    // Three syllables spell 512,000 names; 600,000 rows need a fourth, for 40,960,000. All names
    // of one table have the same number of syllables.
    while (space < rows) {
        space *= SyllableCount;
        ++syllables;
    }
    // Each row gets a name at random within its own stretch of the space of names, so names
    // ascend strictly and a small table does not look like the first page of a large one.
    const std::int64_t stretch = space / rows;
    // The product can pass 64 bits, hence __int128. With 249 rows, space is 512,000 and stretch
    // 2056: row 1 starts at 2056 and row 2 at 4112, and the added offset is at most 2055, so row 1
    // stays below row 2.
    std::int64_t code = std::int64_t(__int128(index) * space / rows) +
                        std::int64_t(rowHash(index, 7) % std::uint64_t(stretch));
    std::array<std::int64_t, 8> digits{};
    for (int i = syllables - 1; i >= 0; --i) {
        digits[std::size_t(i)] = code % SyllableCount;
        code /= SyllableCount;
    }
    std::string name;
    for (int i = 0; i < syllables; ++i)
        appendSyllable(name, digits[std::size_t(i)], i == 0);
    // The syllables already differ between rows and have equal length, so a suffix cannot change
    // the order.
    if (const std::uint64_t suffix = rowHash(index, 0) % 16; suffix < NameSuffixes.size())
        name += NameSuffixes[suffix];
    return name;
}

void generateCountries(const std::string &path, std::int64_t rows)
{
    if (rows < 0 || rows > MaxCountryRows) {
        throw std::runtime_error("the row count must be between 0 and " +
                                 std::to_string(MaxCountryRows));
    }
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    std::filesystem::remove(temporary);
    try {
        writeTable(temporary, rows);
        // The contents reach the disk before the rename, so that a crash cannot leave the final
        // name on an incomplete file.
        syncPath(temporary, O_RDONLY);
        std::filesystem::rename(temporary, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    // A bare file name has an empty parent path, so the path is made absolute before its folder is
    // taken and synced to make the rename last.
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    syncPath(folder.string(), O_RDONLY | O_DIRECTORY);
}

} // namespace bench
