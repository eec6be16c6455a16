// bench_roundtrips: the main window's actions on a PostgreSQL alias, timed one by one, for
// bench/run-roundtrips.sh, which runs it through a proxy that delays every packet as a distant
// server's network would.
//
//   bench_roundtrips <repetitions>
//
// The alias DBDEMOS of the environment's alias file names the server, whose country table has
// the program's 240 countries. Every repetition starts the window, moves, edits a capital,
// inserts a row and deletes it, clicks Calculate and closes the window; a line per action gives
// the median time in milliseconds.

#include "app/unit1.h"
#include "ui/application.h"

#include "db/session.h"
#include "db/table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lets the window do what it left for the event loop (the scroll bar's count, say).
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Form1->DBGrid1, key, modifiers);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ui::TApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // A box would wait for a click: it is told and closed, and the figures are not to be kept.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "box: %s\n", qPrintable(box->text()));
            box->done(0);
        }
    });
    boxes.start(50);
    std::map<int, std::pair<const char *, QList<double>>> times;
    const auto timed = [&](int order, const char *name, const std::function<void()> &action) {
        QElapsedTimer timer;
        timer.start();
        action();
        settle();
        times[order].first = name;
        times[order].second.append(double(timer.nsecsElapsed()) / 1e6);
    };

    for (int run = 0; run < repetitions; ++run) {
        timed(0, "start-up to the idle window", [] {
            ui::Application->createForm(Form1);
            Form1->show();
        });
        timed(1, "Down within the rows read ahead", [] { press(Qt::Key_Down); });
        timed(2, "PgDn within the rows read ahead", [] { press(Qt::Key_PageDown); });
        press(Qt::Key_PageDown);
        settle();
        timed(3, "PgDn past the rows read ahead", [] { press(Qt::Key_PageDown); });
        timed(4, "Ctrl+End", [] { press(Qt::Key_End, Qt::ControlModifier); });
        timed(5, "Ctrl+Home", [] { press(Qt::Key_Home, Qt::ControlModifier); });
        press(Qt::Key_Right);
        press(Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), run % 2 ? u"x"_s : u"y"_s);
        settle();
        timed(6, "an edit posted (Down)", [] { press(Qt::Key_Down); });
        press(Qt::Key_Home);
        press(Qt::Key_Insert);
        QTest::keyClicks(QApplication::focusWidget(), u"0 bench"_s);
        settle();
        timed(7, "a row inserted (Down)", [] { press(Qt::Key_Down); });
        press(Qt::Key_Home, Qt::ControlModifier);
        settle();
        timed(8, "a row deleted", [] { Form1->TablePays->deleteRecord(); });
        timed(9, "Calculate", [] { Form1->ButtonCalculate->click(); });
        timed(10, "Quit", [] {
            ui::Application->destroyForms();
            Form1 = nullptr;
            db::TSession::defaultSession().close();
        });
    }
    for (auto &[order, entry] : times) {
        QList<double> &values = entry.second;
        std::sort(values.begin(), values.end());
        std::printf("%s\t%.1f\n", entry.first, values.at(values.size() / 2));
    }
    return 0;
}
