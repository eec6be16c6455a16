// bench_grid: the country grid of the main window, shown, driven with real key events and the
// scroll bar, on a generated table or on the table an alias names; each action timed until the
// grid has repainted and the event queue is empty.
//
//   bench_grid --moves <rows> [repetitions]   on a working copy of the generated SQLite table of
//                                             that size (made once beside it, so the table the
//                                             other benchmarks share is never written)
//   bench_grid --moves-alias <label> [reps]   on DBDEMOS as $DBENGINE_CONFIG names it (such as
//                                             a PostgreSQL server); label names it in the output
//   bench_grid --sql                          the Calculate command's two sums through db::TQuery
//                                             on DBDEMOS as $DBENGINE_CONFIG names it, once
//   bench_grid --work-copy <rows>             where the working copy is kept, made when missing
//   bench_grid --table <rows>                 where the generated table of that size is kept
//
// Each repetition presses PgDn, Ctrl+End and Ctrl+Home, releases the scroll bar's thumb at its
// middle (and, where the bar has five positions, at the position after the middle: a page
// forward), types a number into the Area cell and leaves the row with Down (the edit is
// posted), inserts a row with Insert, a name and Down, and deletes that row with Ctrl+Delete,
// answering the confirmation with OK. Every change is undone afterwards, outside the measured
// time: the edited value is typed back and the inserted row is the one deleted, so the table
// holds the same rows after a run. Opening the table is timed too, each time on a fresh
// session, and the process's peak memory is read from /proc/self/status.
//
// The platform is whatever Qt runs on ($QT_QPA_PLATFORM: offscreen, or xcb on a virtual X
// server). Output: one line per figure, read by bench/run-grid.sh and bench/run-postgres.sh.

#include "benchdata.h"
#include "countryscreen.h"
#include "sqltotals.h"

#include "app/unit1.h"
#include "ui/application.h"
#include "ui/grid/celleditor.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/query.h"
#include "db/session.h"
#include "db/table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int DefaultRepetitions = 9;
// Inserted names carry the repetition's number in two digits at most.
constexpr int MaxRepetitions = 99;

// The working copy of the generated table of that size, kept beside it and made again when the
// table is newer.
std::filesystem::path workCopy(std::int64_t rows)
{
    const std::filesystem::path table = bench::countryTable(rows);
    std::filesystem::path copy = table;
    copy.replace_filename(table.stem().string() + "-grid.sqlite");
    if (std::filesystem::exists(copy) &&
        std::filesystem::last_write_time(copy) >= std::filesystem::last_write_time(table))
        return copy;
    const std::filesystem::path temporary = copy.string() + ".tmp-" + std::to_string(::getpid());
    std::filesystem::copy_file(table, temporary, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(temporary, copy);
    return copy;
}

// A failed step of the benchmark: its figures would not mean what they claim.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void check(bool condition, const QString &what)
{
    if (!condition)
        throw Failure(what.toStdString());
}

// The samples of one action, in milliseconds.
struct Samples
{
    std::vector<double> milliseconds;
    std::vector<int> paints;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The main window's grid over the country table, driven as a user would.
class GridDriver
{
public:
    GridDriver() : m_grid(Form1->DBGrid1), m_table(Form1->TablePays)
    {
        m_grid->viewport()->installEventFilter(&m_counter);
        // An error box other than the confirmation would wait for a click nobody gives: report
        // it and stop instead.
        m_guard.setInterval(200);
        QObject::connect(&m_guard, &QTimer::timeout, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->windowTitle() != u"Confirm"_s) {
                std::fprintf(stderr, "bench_grid: the program showed \"%s: %s\"\n",
                             qPrintable(box->windowTitle()), qPrintable(box->text()));
                std::fflush(stderr);
                ::_exit(1);
            }
        });
        m_guard.start();
    }

    // Runs action, then lets the program finish what it posted, until the grid has painted.
    // Returns the milliseconds it took; adds the sample to the action's figures.
    double timed(const char *name, const std::function<void()> &action)
    {
        const int before = m_counter.paints;
        QElapsedTimer timer;
        timer.start();
        action();
        settle();
        if (m_counter.paints == before)
            m_grid->viewport()->repaint();
        const double milliseconds = timer.nsecsElapsed() / 1e6;
        Samples &samples = m_samples[name];
        samples.milliseconds.push_back(milliseconds);
        samples.paints.push_back(m_counter.paints - before);
        if (m_order.end() == std::find(m_order.begin(), m_order.end(), name))
            m_order.push_back(name);
        return milliseconds;
    }

    // Delivers what is posted (the grid's scroll bar update, repaint requests) until nothing
    // more comes.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_grid;
        QTest::keyClick(target, key, modifiers);
        settle();
    }

    void type(const QString &text)
    {
        for (const QChar c : text) {
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_grid;
            QTest::keyClick(target, c.toLatin1());
            settle();
        }
    }

    // Releases the thumb at position, as a drag that ends there.
    void releaseThumbAt(int position)
    {
        QScrollBar *bar = m_grid->verticalScrollBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(position);
        bar->setSliderDown(false);
    }

    QString currentName() const { return Form1->TablePaysName->displayText(); }

    void repetition(int index)
    {
        QScrollBar *bar = m_grid->verticalScrollBar();
        const QString before = currentName();
        timed("PgDn", [&] { key(Qt::Key_PageDown); });
        check(currentName() != before || m_table->isEof(), u"PgDn did not move"_s);
        timed("Ctrl+End", [&] { key(Qt::Key_End, Qt::ControlModifier); });
        check(m_table->isEof(), u"Ctrl+End did not reach the last row"_s);
        timed("Ctrl+Home", [&] { key(Qt::Key_Home, Qt::ControlModifier); });
        check(m_table->isBof(), u"Ctrl+Home did not reach the first row"_s);
        const int middle = (bar->minimum() + bar->maximum()) / 2;
        timed("thumb released at the middle", [&] { releaseThumbAt(middle); });
        if (!m_table->numbersRowsCheaply()) {
            // Five positions: the middle one moves nothing; the one after it a page forward.
            const QString atMiddle = currentName();
            timed("thumb released after the middle", [&] { releaseThumbAt(middle + 1); });
            check(currentName() != atMiddle, u"the thumb after the middle did not move"_s);
        } else {
            check(m_table->recNo() == middle, u"the thumb did not reach the middle row"_s);
        }
        edit(index);
        insertAndDelete(index);
    }

    // Types a number into the Area cell and leaves the row downwards; then types the old value
    // back, unmeasured.
    void edit(int index)
    {
        m_grid->setCurrentColumn(2);
        const QString name = currentName();
        const QString old = Form1->TablePaysArea->displayText();
        const QString typed = u"%1"_s.arg(12345 + index);
        timed("edit posted", [&] {
            type(typed);
            timed("edit: Down alone", [&] { key(Qt::Key_Down); });
        });
        check(m_table->state() == db::DataSetState::Browse, u"the edit was not posted"_s);
        key(Qt::Key_Up);
        check(currentName() == name && Form1->TablePaysArea->displayText() == typed,
              u"the edited value was not stored"_s);
        if (old.isEmpty()) {
            key(Qt::Key_F2);
            key(Qt::Key_Backspace);
        } else {
            type(old);
        }
        key(Qt::Key_Down);
        key(Qt::Key_Up);
        check(currentName() == name && Form1->TablePaysArea->displayText() == old,
              u"the old value did not come back"_s);
        m_grid->setCurrentColumn(0);
    }

    // Inserts a row named after the current one, which sorts just after it, leaves it
    // downwards, goes back up to it and deletes it.
    void insertAndDelete(int index)
    {
        const QString name = currentName().left(20) + u"~%1"_s.arg(index);
        timed("row inserted", [&] {
            key(Qt::Key_Insert);
            type(name);
            key(Qt::Key_Down);
        });
        check(m_table->state() == db::DataSetState::Browse, u"the new row was not posted"_s);
        key(Qt::Key_Up);
        check(currentName() == name, u"the new row is not where it was expected"_s);
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->windowTitle() == u"Confirm"_s)
                box->button(QMessageBox::Ok)->click();
        });
        timed("row deleted", [&] { key(Qt::Key_Delete, Qt::ControlModifier); });
        check(currentName() != name, u"the row was not deleted"_s);
    }

    // Closes the table and the session, then opens the table afresh and waits for the grid to
    // show it.
    void reopen()
    {
        m_table->close();
        db::TSession::defaultSession().close();
        settle();
        timed("open", [&] { m_table->open(); });
        check(m_table->isActive() && !currentName().isEmpty(), u"the table did not open"_s);
    }

    void print(const QString &label) const
    {
        for (const std::string &name : m_order) {
            const Samples &samples = m_samples.at(name);
            std::vector<double> paints(samples.paints.begin(), samples.paints.end());
            std::printf("grid %s %s %s: median %.2f ms, min %.2f ms, max %.2f ms, %zu samples, "
                        "median paints %.0f\n",
                        qPrintable(label), qPrintable(QGuiApplication::platformName()),
                        name.c_str(), median(samples.milliseconds),
                        *std::min_element(samples.milliseconds.begin(), samples.milliseconds.end()),
                        *std::max_element(samples.milliseconds.begin(), samples.milliseconds.end()),
                        samples.milliseconds.size(), median(paints));
        }
    }

private:
    ui::TDBGrid *m_grid;
    db::TTable *m_table;
    bench::PaintCounter m_counter;
    QTimer m_guard;
    std::map<std::string, Samples> m_samples;
    std::vector<std::string> m_order;
};

// Shows the main window over DBDEMOS, drives its grid and prints the figures.
int moves(const QString &label, int repetitions, int argc, char **argv)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ui::TApplication application(argc, argv);
    const long start = bench::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    ui::Application->createForm(Form1);
    Form1->show();
    for (int i = 0; i < 300 && !(Form1->windowHandle() && Form1->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    Form1->activateWindow();
    const bool active = QTest::qWaitForWindowActive(Form1, 5000);
    Form1->DBGrid1->setFocus(Qt::OtherFocusReason);
    GridDriver::settle();
    const double shown = timer.nsecsElapsed() / 1e6;
    const long openingPeak = bench::statusKiB("VmHWM");
    int status = 0;
    long movesBefore = 0;
    long movesPeak = 0;
    {
        GridDriver driver;
        try {
            check(active && Form1->DBGrid1->hasFocus(), u"the grid has not got the focus"_s);
            bench::resetPeak();
            movesBefore = bench::statusKiB("VmRSS");
            for (int i = 0; i < repetitions; ++i)
                driver.repetition(i);
            movesPeak = bench::statusKiB("VmHWM");
            for (int i = 0; i < repetitions; ++i)
                driver.reopen();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_grid %s: %s\n", qPrintable(label), e.what());
            status = 1;
        }
        driver.print(label);
    }
    const long processPeak = std::max(openingPeak, bench::statusKiB("VmHWM"));
    const QString platform = QGuiApplication::platformName();
    std::printf("window %s %s: created and shown in %.1f ms, grid %dx%d, %d rows shown, %s\n",
                qPrintable(label), qPrintable(platform), shown, Form1->DBGrid1->width(),
                Form1->DBGrid1->height(), Form1->DBGrid1->visibleRowCount(),
                Form1->TablePays->numbersRowsCheaply() ? "proportional scroll bar"
                                                       : "scroll bar of five positions");
    std::printf("memory %s %s: peak %ld KiB, resident at start %ld KiB, peak of the opening "
                "%ld KiB, resident before the moves %ld KiB, peak during the moves %ld KiB, growth "
                "%ld KiB\n",
                qPrintable(label), qPrintable(platform), processPeak, start, openingPeak,
                movesBefore, movesPeak, movesPeak - movesBefore);
    application.destroyForms();
    db::TSession::defaultSession().close();
    return status;
}

// The Calculate command's two sums, as the main window's query reads them.
int sqlTotals(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::printSqlTotals("sql");
}

// The whole number at argv[index], or fallback when there is none; -1 when it is not one.
std::int64_t countArgument(int argc, char **argv, int index, std::int64_t fallback = -1)
{
    if (argc <= index)
        return fallback;
    std::int64_t value = -1;
    const char *text = argv[index];
    const char *end = text + std::strlen(text);
    if (const auto [rest, error] = std::from_chars(text, end, value);
        error != std::errc() || rest != end)
        return -1;
    return value;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_grid --moves <rows> [repetitions]\n"
                         "       bench_grid --moves-alias <label> [repetitions]\n"
                         "       bench_grid --sql | --work-copy <rows> | --table <rows>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    try {
        if (mode == "--sql" && argc == 2)
            return sqlTotals(argc, argv);
        if (mode == "--moves-alias" && (argc == 3 || argc == 4)) {
            const std::int64_t repetitions = countArgument(argc, argv, 3, DefaultRepetitions);
            if (repetitions < 1 || repetitions > MaxRepetitions ||
                !qEnvironmentVariableIsSet("DBENGINE_CONFIG"))
                return usage();
            return moves(QString::fromLocal8Bit(argv[2]), int(repetitions), argc, argv);
        }
        const std::int64_t rows = countArgument(argc, argv, 2);
        if (rows < 0)
            return usage();
        if (mode == "--table" && argc == 3) {
            std::printf("%s\n", bench::countryTablePath(rows).c_str());
            return 0;
        }
        if (mode == "--work-copy" && argc == 3) {
            std::printf("%s\n", workCopy(rows).c_str());
            return 0;
        }
        if (mode == "--moves" && (argc == 3 || argc == 4)) {
            const std::int64_t repetitions = countArgument(argc, argv, 3, DefaultRepetitions);
            if (repetitions < 1 || repetitions > MaxRepetitions)
                return usage();
            bool generated = false;
            bench::countryTable(rows, &generated);
            // The generator's memory would count against the grid: measure afresh.
            if (generated)
                execv("/proc/self/exe", argv);
            const std::filesystem::path copy = workCopy(rows);
            const std::filesystem::path aliases = bench::aliasFileFor(copy);
            qputenv("DBENGINE_CONFIG", QByteArray::fromStdString(aliases.string()));
            return moves(u"sqlite-%1"_s.arg(rows), int(repetitions), argc, argv);
        }
        return usage();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_grid: %s\n", e.what());
        return 1;
    }
}
