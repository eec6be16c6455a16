// bench_calculate: the Calculate command's parts on the generated country tables, each run in
// a process of its own that prints one line of figures for bench/run.sh.
//
//   bench_calculate --sql <rows>              the engine's two sums through db::TQuery, once
//                                             (timed whole by hyperfine beside the sqlite3 shell)
//   bench_calculate --walk <rows>             the walk with the grid hidden: the real table, its
//                                             four fields and a data link of one screenful,
//                                             first() and next() to the end, both fields read
//                                             as whole numbers; time, totals and memory
//   bench_calculate --bare <rows>             the same rows in the same order through SQLite's
//                                             C API, for comparison
//   bench_calculate --capi <rows>             as --bare, also making each row's four values
//                                             into a record's values, as a driver on the C API
//                                             would
//   bench_calculate --qtsql <rows>            the same rows through Qt's SQLite driver in one
//                                             forward-only statement selecting what the engine
//                                             selected when it read through that driver, which
//                                             shows why it no longer does
//   bench_calculate --visible <rows> <count>  the walk of the first count rows through the main
//                                             window, shown on the platform Qt runs on, in a long
//                                             run as the command walks; rows per second and
//                                             repaints of the grid
//   bench_calculate --window-hidden <rows> <count>
//                                             the same walk with the main window not shown
//   bench_calculate --bare-widget <rows> <count>
//                                             the yardstick of --visible: a bare scrolling
//                                             widget of the grid's size, font and row count in
//                                             the grid's place, stepped over the same rows
//   bench_calculate --click <rows>            one click on Calculate in the shown main window
//   bench_calculate --click-pinged <rows>     one click as --click, the window pinged as a desktop
//                                             pings it (_NET_WM_PING) every 100 ms from another
//                                             X connection: the longest wait for an answer to a
//                                             ping sent during the count and the SQL sums, and
//                                             during the walk (from the grid's first painting)
//   bench_calculate --click-default           the same on the program's default database (the
//                                             alias file and data folder of the environment)
//   bench_calculate --table <rows>            where the table of that size is kept
//
// The tables are generated into bench::dataFolder() when they are not there yet.

#include "barescroller.h"
#include "benchdata.h"
#include "countryscreen.h"
#include "pinger.h"
#include "sqltotals.h"

#include "app/unit1.h"
#include "ui/application.h"
#include "ui/busyrun.h"

#include "db/datasource.h"
#include "db/exception.h"
#include "db/field.h"
#include "db/query.h"
#include "db/session.h"
#include "db/table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QWindow>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using bench::useCountryTable;

// What one walk found and cost.
struct Walk
{
    qint64 rows = 0;
    qint64 area = 0;
    qint64 population = 0;
    double milliseconds = 0;
    long before = 0; // KiB resident when the walk starts
    long peak = 0;   // KiB resident at most during the walk
};

void printWalk(const char *what, std::int64_t tableRows, const Walk &walk)
{
    std::printf("%s %lld: rows %lld, area %lld, population %lld, %.1f ms, %.0f rows/s, "
                "resident before %ld KiB, peak %ld KiB, growth %ld KiB\n",
                what, static_cast<long long>(tableRows), walk.rows, walk.area, walk.population,
                walk.milliseconds, walk.rows / (walk.milliseconds / 1000.0), walk.before, walk.peak,
                walk.peak - walk.before);
}

// Adds the field's whole-number reading of the current row, as the command does.
void addWholeNumber(qint64 &total, const db::TFloatField &field)
{
    if (__builtin_add_overflow(total, field.asWholeNumber(), &total))
        throw db::EDatabaseError(u"total out of range"_s);
}

// The walk with the grid hidden, over the whole table.
Walk walkHiddenScreen(bench::CountryScreen &screen)
{
    db::TTable &table = screen.table();
    table.open();
    Walk walk;
    bench::resetPeak();
    walk.before = bench::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    table.first();
    while (!table.isEof()) {
        addWholeNumber(walk.area, screen.area());
        addWholeNumber(walk.population, screen.population());
        ++walk.rows;
        table.next();
    }
    walk.milliseconds = timer.nsecsElapsed() / 1e6;
    walk.peak = bench::statusKiB("VmHWM");
    return walk;
}

int walkHidden(std::int64_t rows, int argc, char **argv)
{
    useCountryTable(rows);
    QCoreApplication app(argc, argv);
    bench::CountryScreen screen;
    printWalk("walk", rows, walkHiddenScreen(screen));
    db::TSession::defaultSession().close();
    return 0;
}

// Keeps the compiler from dropping work whose result is not used otherwise.
template <typename T> void benchmarkKeep(const T &value)
{
    asm volatile("" : : "r"(&value) : "memory");
}

// A text column of the current row as a string; null when the value is null.
QVariant textValue(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)))
                : QVariant();
}

// The same rows through SQLite's C API: one statement, stepped to the end, each value rounded
// half to even (the default rounding mode) and added. With asValues, the statement selects the
// four columns and each row is also made into the values a table's record holds, as a driver
// on the C API would hand them over.
int walkBare(std::int64_t rows, bool asValues)
{
    const std::string path = bench::countryTable(rows).string();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    sqlite3_stmt *statement = nullptr;
    const char *sql = asValues ? "SELECT Area, Population, Name, Capital FROM country ORDER BY Name"
                               : "SELECT Area, Population FROM country ORDER BY Name";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    Walk walk;
    bench::resetPeak();
    walk.before = bench::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    int step = SQLITE_OK;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const double area = sqlite3_column_double(statement, 0);
        const double population = sqlite3_column_double(statement, 1);
        if (asValues) {
            const QVariantList values = {textValue(statement, 2), textValue(statement, 3), area,
                                         population};
            benchmarkKeep(values);
        }
        walk.area += qint64(std::nearbyint(area));
        walk.population += qint64(std::nearbyint(population));
        ++walk.rows;
    }
    walk.milliseconds = timer.nsecsElapsed() / 1e6;
    walk.peak = bench::statusKiB("VmHWM");
    if (step != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    printWalk(asValues ? "capi" : "bare", rows, walk);
    return 0;
}

// The same rows through Qt's SQLite driver: one forward-only statement with the columns the
// engine's table selected when it read through that driver (the four fields, then the key),
// every value read.
int walkQtSql(std::int64_t rows, int argc, char **argv)
{
    const QString path = QString::fromStdString(bench::countryTable(rows).string());
    QCoreApplication app(argc, argv);
    Walk walk;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench"_s);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery query(db);
        query.setForwardOnly(true);
        bench::resetPeak();
        walk.before = bench::statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        if (!query.exec(u"SELECT \"Name\", \"Capital\", \"Area\", \"Population\", \"Name\" "
                        "FROM \"country\" ORDER BY \"Name\""_s))
            throw std::runtime_error(query.lastError().text().toStdString());
        while (query.next()) {
            QVariantList values;
            for (int column = 0; column < 5; ++column)
                values.append(query.value(column));
            walk.area += qint64(std::nearbyint(values.at(2).toDouble()));
            walk.population += qint64(std::nearbyint(values.at(3).toDouble()));
            ++walk.rows;
        }
        walk.milliseconds = timer.nsecsElapsed() / 1e6;
        walk.peak = bench::statusKiB("VmHWM");
    }
    QSqlDatabase::removeDatabase(u"bench"_s);
    printWalk("qtsql", rows, walk);
    return 0;
}

// The engine's two sums, as the main window's query reads them.
int sqlTotals(std::int64_t rows, int argc, char **argv)
{
    useCountryTable(rows);
    QCoreApplication app(argc, argv);
    const std::string label = "sql " + std::to_string(rows);
    return bench::printSqlTotals(label.c_str());
}

// Runs use with the main window created over the table and shown on screen, then shuts down
// as the program does. Errors pass on to the caller rather than to an error box, which nobody
// would close.
template <typename Use> int withMainWindow(int argc, char **argv, Use &&use, bool shown = true)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ui::TApplication application(argc, argv);
    ui::Application->createForm(Form1);
    if (shown) {
        Form1->show();
        while (!Form1->windowHandle() || !Form1->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    QCoreApplication::processEvents();
    use();
    application.destroyForms();
    db::TSession::defaultSession().close();
    return 0;
}

// The command's walk over the first count rows, with the main window shown (or, for the
// yardstick, not): each move is reported to the grid as in the command, which repaints as it
// does there.
int walkVisible(std::int64_t rows, qint64 count, bool shown, int argc, char **argv)
{
    useCountryTable(rows);
    return withMainWindow(
        argc, argv,
        [&] {
            bench::PaintCounter counter;
            Form1->DBGrid1->viewport()->installEventFilter(&counter);
            Walk walk;
            bench::resetPeak();
            walk.before = bench::statusKiB("VmRSS");
            QElapsedTimer timer;
            timer.start();
            // As the command walks: in a long run, which shows the grid once a frame.
            const ui::BusyRun run;
            db::TDataSet *dataSet = Form1->DBGrid1->dataSource()->dataSet();
            dataSet->first();
            for (; walk.rows < count && !dataSet->isEof(); ++walk.rows) {
                addWholeNumber(walk.area, *Form1->TablePaysArea);
                addWholeNumber(walk.population, *Form1->TablePaysPopulation);
                Form1->DBGrid1->dataSource()->dataSet()->next();
            }
            walk.milliseconds = timer.nsecsElapsed() / 1e6;
            walk.peak = bench::statusKiB("VmHWM");
            printWalk(qPrintable(u"%1 (%2, %3 grid paintings)"_s
                                     .arg(shown ? u"visible"_s : u"window hidden"_s,
                                          QGuiApplication::platformName())
                                     .arg(counter.paints)),
                      rows, walk);
        },
        shown);
}

// The first count rows of the table in key order, as the bare widget shows them.
std::vector<bench::BareScroller::Row> firstRows(std::int64_t rows, qint64 count)
{
    const std::string path = bench::countryTable(rows).string();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Name, Capital, Area, Population FROM country ORDER BY Name",
                           -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<bench::BareScroller::Row> result;
    while (qint64(result.size()) < count && sqlite3_step(statement) == SQLITE_ROW) {
        result.push_back({textValue(statement, 0).toString(), textValue(statement, 1).toString(),
                          sqlite3_column_double(statement, 2),
                          sqlite3_column_double(statement, 3)});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// The yardstick of walkVisible: a bare scrolling widget in the grid's place, of its size, font
// and row heights, over the same first rows, stepped count times.
int walkBareWidget(std::int64_t rows, qint64 count, int argc, char **argv)
{
    useCountryTable(rows);
    return withMainWindow(argc, argv, [&] {
        ui::TDBGrid *grid = Form1->DBGrid1;
        auto *bare = new bench::BareScroller(firstRows(rows, count + grid->visibleRowCount()),
                                             grid->rowHeight(), grid->titleRowHeight(), Form1);
        bare->setFont(grid->font());
        bare->setGeometry(grid->geometry());
        grid->hide();
        bare->show();
        QCoreApplication::processEvents();
        if (bare->visibleRows() != grid->visibleRowCount())
            throw std::runtime_error("the bare widget shows another number of rows");
        bench::PaintCounter counter;
        bare->viewport()->installEventFilter(&counter);
        Walk walk;
        bench::resetPeak();
        walk.before = bench::statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        for (; walk.rows < count; ++walk.rows)
            bare->step();
        walk.milliseconds = timer.nsecsElapsed() / 1e6;
        walk.peak = bench::statusKiB("VmHWM");
        printWalk(
            qPrintable(u"bare widget (%1, %2 grid paintings)"_s.arg(QGuiApplication::platformName())
                           .arg(counter.paints)),
            rows, walk);
    });
}

// The real command, clicked as the user clicks it (through the button, which runs the handler
// as a busy run), with the main window shown; on the generated table of that size, or with rows
// -1 on whatever database the environment names.
int clickCalculate(std::int64_t rows, int argc, char **argv)
{
    if (rows >= 0)
        useCountryTable(rows);
    return withMainWindow(argc, argv, [&] {
        QElapsedTimer timer;
        timer.start();
        Form1->ButtonCalculate->click();
        const double milliseconds = timer.nsecsElapsed() / 1e6;
        std::printf(
            "click %lld (%s): %.1f ms, %.0f rows/s; %s rows, SQL %s %s, walk %s %s\n",
            static_cast<long long>(rows), qPrintable(QGuiApplication::platformName()), milliseconds,
            Form1->LabelNoLines->text().toLongLong() / (milliseconds / 1000.0),
            qPrintable(Form1->LabelNoLines->text()), qPrintable(Form1->DBTextSumArea->text()),
            qPrintable(Form1->DBTextSumPopulation->text()), qPrintable(Form1->LabelArea->text()),
            qPrintable(Form1->LabelPopulation->text()));
    });
}

// A click as clickCalculate() clicks, pinged meanwhile; the count and the sums end where the
// walk begins, at the grid's first painting after the click.
int clickPinged(std::int64_t rows, int argc, char **argv)
{
    useCountryTable(rows);
    return withMainWindow(argc, argv, [&] {
        using Clock = bench::Pinger::Clock;
        struct FirstPaint : QObject
        {
            QObject *grid = nullptr;
            std::optional<Clock::time_point> at;
            bool eventFilter(QObject *receiver, QEvent *event) override
            {
                if (!at && event->type() == QEvent::Paint && receiver->parent() == grid)
                    at = Clock::now();
                return false;
            }
        } firstPaint;
        firstPaint.grid = Form1->DBGrid1;
        const auto window = xcb_window_t(Form1->winId());
        const Clock::time_point clicked = Clock::now();
        std::vector<bench::Pinger::Ping> pings;
        {
            bench::Pinger pinger(window, std::chrono::milliseconds(100));
            qApp->installEventFilter(&firstPaint);
            Form1->ButtonCalculate->click();
            qApp->removeEventFilter(&firstPaint);
            const Clock::time_point ended = Clock::now();
            // The ping on its way is answered here.
            pinger.stop();
            while (!pinger.finished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            std::erase_if(pings = pinger.pings(), [&](const bench::Pinger::Ping &ping) {
                return ping.sent < clicked || ping.sent > ended;
            });
            const auto walkBegan = firstPaint.at.value_or(ended);
            const auto ms = [](Clock::duration d) {
                return std::chrono::duration<double, std::milli>(d).count();
            };
            double sqlLongest = 0;
            double walkLongest = 0;
            int sqlPings = 0;
            int walkPings = 0;
            for (const bench::Pinger::Ping &ping : pings) {
                if (ping.sent < walkBegan) {
                    sqlLongest = std::max(sqlLongest, ms(ping.wait));
                    ++sqlPings;
                } else {
                    walkLongest = std::max(walkLongest, ms(ping.wait));
                    ++walkPings;
                }
            }
            std::printf("click-pinged %lld: %.0f ms; count and sums %.0f ms, %d pings, longest "
                        "answer %.0f ms; walk %.0f ms, %d pings, longest answer %.0f ms; %s rows\n",
                        static_cast<long long>(rows), ms(ended - clicked), ms(walkBegan - clicked),
                        sqlPings, sqlLongest, ms(ended - walkBegan), walkPings, walkLongest,
                        qPrintable(Form1->LabelNoLines->text()));
        }
    });
}

// The whole number at argv[index], or -1 when there is none or it is not one.
std::int64_t countArgument(int argc, char **argv, int index)
{
    std::int64_t value = -1;
    const char *text = argc > index ? argv[index] : "";
    const char *end = text + std::strlen(text);
    if (const auto [rest, error] = std::from_chars(text, end, value);
        error != std::errc() || rest != end)
        return -1;
    return value;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_calculate "
                 "--sql|--walk|--click-pinged|--bare|--capi|--qtsql|--click|--table <rows>\n"
                 "       bench_calculate --visible|--window-hidden|--bare-widget <rows> <count>\n"
                 "       bench_calculate --click-default\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "--click-default" && argc == 2) {
        try {
            return clickCalculate(-1, argc, argv);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_calculate: %s\n", e.what());
            return 1;
        }
    }
    const std::int64_t rows = countArgument(argc, argv, 2);
    const std::int64_t count = countArgument(argc, argv, 3);
    const bool counted =
        mode == "--visible" || mode == "--window-hidden" || mode == "--bare-widget";
    if (rows < 0 || argc != (counted ? 4 : 3) || (counted && count < 0))
        return usage();
    try {
        if (mode == "--table") {
            std::printf("%s\n", bench::countryTablePath(rows).c_str());
            return 0;
        }
        bool generated = false;
        bench::countryTable(rows, &generated);
        // The generator's memory would count against the walk: measure afresh.
        if (generated)
            execv("/proc/self/exe", argv);
        if (mode == "--sql")
            return sqlTotals(rows, argc, argv);
        if (mode == "--walk")
            return walkHidden(rows, argc, argv);
        if (mode == "--click-pinged")
            return clickPinged(rows, argc, argv);
        if (mode == "--bare")
            return walkBare(rows, false);
        if (mode == "--capi")
            return walkBare(rows, true);
        if (mode == "--qtsql")
            return walkQtSql(rows, argc, argv);
        if (mode == "--visible" || mode == "--window-hidden")
            return walkVisible(rows, count, mode == "--visible", argc, argv);
        if (mode == "--bare-widget")
            return walkBareWidget(rows, count, argc, argv);
        if (mode == "--click")
            return clickCalculate(rows, argc, argv);
        return usage();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_calculate: %s\n", e.what());
        return 1;
    }
}
