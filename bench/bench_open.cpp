// bench_open: opening the country table and reading its first screenful of display texts,
// through the real session, table, fields and data source, at 200, 1,000,000 and 10,000,000
// rows.
//
//   bench_open [Google Benchmark options]   the time of an opening, each on a fresh engine
//   bench_open --peak <rows> [--cold]       the memory of one opening, in a process of its own;
//                                           --cold drops the table file from the system's cache
//                                           first, as after a reboot
//   bench_open --table <rows>               where the table of that size is kept
//
// The tables are generated into bench::dataFolder() when they are not there yet.

#include "benchdata.h"
#include "countryscreen.h"

#include "db/exception.h"
#include "db/field.h"
#include "db/session.h"
#include "db/table.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using bench::CountryScreen;
using bench::ScreenRows;

// Opens the table and returns the display texts of the rows on screen, row by row. The walk
// stays within the rows the dataset buffered for the link, so it reads nothing more from the
// engine. Throws what opening throws.
QStringList openAndRead(CountryScreen &screen)
{
    db::TTable &table = screen.table();
    table.open();
    const int rows = table.bufferedRowCount();
    QStringList texts;
    texts.reserve(rows * 4);
    for (int row = 0; row < rows; ++row) {
        if (row > 0)
            table.next();
        for (const db::TField *field : table.fields())
            texts.append(field->displayText());
    }
    return texts;
}

// Closes the table and shuts the engine down, so that the next opening starts afresh.
void closeScreen(CountryScreen &screen)
{
    screen.table().close();
    db::TSession::defaultSession().close();
}

// The texts must be a full screenful, or the figures would measure less than they claim.
bool isFullScreen(const QStringList &texts, std::int64_t rows)
{
    return texts.size() == std::min<std::int64_t>(rows, ScreenRows) * 4 &&
           (texts.isEmpty() || !texts.first().isEmpty());
}

void BM_OpenTable(benchmark::State &state)
{
    const std::int64_t rows = state.range(0);
    try {
        bench::useCountryTable(rows);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    db::TSession::defaultSession().close();
    for (auto _ : state) {
        CountryScreen screen;
        QStringList texts;
        try {
            const auto started = std::chrono::steady_clock::now();
            texts = openAndRead(screen);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            state.SetIterationTime(took.count());
        } catch (const db::Exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        if (!isFullScreen(texts, rows)) {
            state.SkipWithError("the first screenful was not read");
            break;
        }
        benchmark::DoNotOptimize(texts);
        closeScreen(screen);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_OpenTable)
    ->Arg(200)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

struct MemoryFigures
{
    double milliseconds = 0;
    long before = 0; // KiB resident when the opening starts
    long peak = 0;   // KiB resident at most during the opening
    std::string firstName;
};

MemoryFigures measureOpening()
{
    CountryScreen screen;
    MemoryFigures figures;
    figures.before = bench::statusKiB("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    const QStringList texts = openAndRead(screen);
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - started;
    figures.milliseconds = took.count();
    figures.peak = bench::statusKiB("VmHWM");
    figures.firstName = texts.value(0).toStdString();
    closeScreen(screen);
    return figures;
}

// Asks the system to drop the file's pages from its cache, so that the next read goes to the
// disk. Returns false when it cannot.
bool dropFromCache(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// Opens the table of that size twice and prints the time and memory of each opening. The
// first opening also loads the SQL driver, as the program's own start does.
int measurePeak(std::int64_t rows, bool cold)
{
    bench::useCountryTable(rows);
    if (cold && !dropFromCache(bench::countryTablePath(rows))) {
        std::fprintf(stderr, "bench_open: cannot drop the table from the system's cache\n");
        return 1;
    }
    bench::resetPeak();
    const MemoryFigures first = measureOpening();
    bench::resetPeak();
    const MemoryFigures second = measureOpening();
    std::printf("rows %lld: first opening %.2f ms, resident before %ld KiB, peak %ld KiB, "
                "growth %ld KiB; reopening %.2f ms, growth %ld KiB; first row %s\n",
                static_cast<long long>(rows), first.milliseconds, first.before, first.peak,
                first.peak - first.before, second.milliseconds, second.peak - second.before,
                first.firstName.c_str());
    return 0;
}

} // namespace

// The row count given after an option, or -1 when there is none or it is not a count.
std::int64_t rowsArgument(int argc, char **argv)
{
    std::int64_t rows = -1;
    const char *text = argc >= 3 ? argv[2] : "";
    const char *end = text + std::strlen(text);
    if (const auto [rest, error] = std::from_chars(text, end, rows);
        error != std::errc() || rest != end)
        return -1;
    return rows;
}

int main(int argc, char **argv)
{
    const bool peak = argc >= 2 && std::strcmp(argv[1], "--peak") == 0;
    const bool table = argc >= 2 && std::strcmp(argv[1], "--table") == 0;
    if (peak || table) {
        const std::int64_t rows = rowsArgument(argc, argv);
        const bool cold = peak && argc == 4 && std::strcmp(argv[3], "--cold") == 0;
        if (rows < 0 || argc > (cold ? 4 : 3)) {
            std::fprintf(stderr, "usage: bench_open --peak <rows> [--cold] | --table <rows>\n");
            return 2;
        }
        try {
            if (table) {
                std::printf("%s\n", bench::countryTablePath(rows).c_str());
                return 0;
            }
            bool generated = false;
            bench::countryTable(rows, &generated);
            // The generator's memory would count against the opening: measure afresh.
            if (generated)
                execv("/proc/self/exe", argv);
            QCoreApplication app(argc, argv);
            return measurePeak(rows, cold);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_open: %s\n", e.what());
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
