// The main window on a server: how many times each action waits for the server's answer,
// counted by a proxy between the program and the test server. Over a distant network an
// action costs its round trips, so each is held to the least its work needs.

#include "app/unit1.h"

#include "ui/application.h"

#include "boxanswerer.h"
#include "fixture.h"
#include "turnproxy.h"

#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

constexpr int RowCount = 240;
constexpr int LargeRowCount = 500000;

enum class Action {
    StartUp,
    DownWithinReadAhead,
    PageDownWithinReadAhead,
    PageDownPastReadAhead,
    ControlEnd,
    ControlHome,
    ThumbReleased,
    EditPosted,
    RowInserted,
    RowDeleted,
    Calculate,
    CalculateLarge,
    Quit,
};

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Form1->DBGrid1, key, modifiers);
}

// Lets the window do what it left for the event loop (the scroll bar's count, say).
void settle()
{
    QTest::qWait(50);
}

} // namespace

Q_DECLARE_METATYPE(Action)

class tst_RoundTrips : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void shouldWaitForServerNoMoreThanActionNeeds_data();
    void shouldWaitForServerNoMoreThanActionNeeds();

private:
    std::optional<testing::Fixture> m_fixture;
    std::optional<testing::TurnProxy> m_proxy;
};

void tst_RoundTrips::init()
{
    if (!testing::currentEngine().isServer())
        QSKIP("counts the round trips to a server");
    COUNTRYSUM_REQUIRE_ENGINE();
    m_fixture.emplace();
}

void tst_RoundTrips::cleanup()
{
    Application->destroyForms();
    Form1 = nullptr;
    m_fixture.reset();
    m_proxy.reset();
}

void tst_RoundTrips::shouldWaitForServerNoMoreThanActionNeeds_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("most");

    struct Budget
    {
        const char *name;
        Action action;
        // The most on each server, by the engine's name.
        QHash<QString, int> most;
    };
    const QList<Budget> budgets{
        // The handshake, the catalog, the first rows with their count.
        {"start-up to the idle window", Action::StartUp, {{u"postgres"_s, 3}, {u"mariadb"_s, 3}}},
        {"Down within the rows read ahead",
         Action::DownWithinReadAhead,
         {{u"postgres"_s, 0}, {u"mariadb"_s, 0}}},
        {"PgDn within the rows read ahead",
         Action::PageDownWithinReadAhead,
         {{u"postgres"_s, 0}, {u"mariadb"_s, 0}}},
        {"PgDn past the rows read ahead",
         Action::PageDownPastReadAhead,
         {{u"postgres"_s, 1}, {u"mariadb"_s, 1}}},
        {"Ctrl+End", Action::ControlEnd, {{u"postgres"_s, 1}, {u"mariadb"_s, 1}}},
        {"Ctrl+Home after Ctrl+End", Action::ControlHome, {{u"postgres"_s, 1}, {u"mariadb"_s, 1}}},
        // The row at the thumb's number with the rows around it and the count.
        {"thumb released at the middle",
         Action::ThumbReleased,
         {{u"postgres"_s, 1}, {u"mariadb"_s, 1}}},
        // The change, then the rows around it with their number and count (on MariaDB, which
        // takes several statements at once, sent with the change).
        {"an edit posted", Action::EditPosted, {{u"postgres"_s, 2}, {u"mariadb"_s, 1}}},
        {"a row inserted", Action::RowInserted, {{u"postgres"_s, 2}, {u"mariadb"_s, 1}}},
        {"a row deleted", Action::RowDeleted, {{u"postgres"_s, 2}, {u"mariadb"_s, 1}}},
        // On PostgreSQL the count with the first rows, the SQL totals and the walk's cursor
        // with its first batches, all in one, and the end of the transaction that holds one
        // state for them (on MariaDB, the count, the SQL totals with the walk's first batches,
        // the end of that transaction and its start, each in turn).
        {"Calculate", Action::Calculate, {{u"postgres"_s, 2}, {u"mariadb"_s, 4}}},
        // The same, the cursor's first sends bringing 300,000 rows, and two more sends of
        // batches, 100,000 rows each, sent while the ones before are walked, and two beyond the
        // end not yet known, so that two or three are always on their way (on MariaDB, two more
        // turns in all than Calculate on a small table).
        {"Calculate on 500,000 rows",
         Action::CalculateLarge,
         {{u"postgres"_s, 2 + 4}, {u"mariadb"_s, 4 + 2}}},
        // The goodbye.
        {"Quit", Action::Quit, {{u"postgres"_s, 1}, {u"mariadb"_s, 1}}},
    };
    const QString engine = testing::currentEngine().name();
    for (const Budget &budget : budgets) {
        // (A variant on SQLite skips itself.)
        if (!budget.most.contains(engine) && testing::currentEngine().isServer())
            qFatal("no budget of round trips on %s for %s", qPrintable(engine), budget.name);
        QTest::newRow(budget.name) << budget.action << budget.most.value(engine);
    }
}

void tst_RoundTrips::shouldWaitForServerNoMoreThanActionNeeds()
{
    QFETCH(Action, action);
    QFETCH(int, most);

    // Given the main window on a table of 240 rows, reached through the counting proxy
    const testing::TestEngine &engine = m_fixture->engine();
    const QString rows =
        action == Action::CalculateLarge
            ? u"INSERT INTO country SELECT CONCAT('Row ', LPAD(CAST(i AS CHAR(6)), 6, '0')),"
              " 'Capital', i, 1000 * i FROM (%1) n"_s.arg(engine.numbers(LargeRowCount))
            : testing::insertNumberedRows(RowCount);
    const QString database =
        m_fixture->createDatabase(u"countries"_s, {m_fixture->countrySchema(), rows});
    m_proxy.emplace(engine.serverSettings().value(u"port"_s));
    QVERIFY(m_proxy->port() > 0);
    // Without the offers of encryption that the test server refuses, each a round trip.
    m_fixture->aliasTo(database, QString::number(m_proxy->port()),
                       engine.value(u"unencrypted"_s).replace(u" | "_s, u"\n"_s) + u"\n"_s);
    Application->createForm(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    settle();
    const int startUp = m_proxy->turns();

    // When the action is done
    int before = action == Action::StartUp ? 0 : startUp;
    int largest = -1;
    testing::BoxAnswerer answerer;
    switch (action) {
    case Action::StartUp:
        break;
    case Action::DownWithinReadAhead:
        press(Qt::Key_Down);
        break;
    case Action::PageDownWithinReadAhead:
        press(Qt::Key_PageDown);
        break;
    case Action::PageDownPastReadAhead:
        // The most that one of the pages down to the end waits.
        for (int page = 0; page < 20; ++page) {
            const int last = m_proxy->turns();
            press(Qt::Key_PageDown);
            settle();
            largest = std::max(largest, m_proxy->turns() - last);
        }
        break;
    case Action::ControlEnd:
        press(Qt::Key_End, Qt::ControlModifier);
        break;
    case Action::ControlHome:
        press(Qt::Key_End, Qt::ControlModifier);
        settle();
        before = m_proxy->turns();
        press(Qt::Key_Home, Qt::ControlModifier);
        break;
    case Action::ThumbReleased: {
        QScrollBar *bar = Form1->DBGrid1->verticalScrollBar();
        bar->setSliderDown(true);
        bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
        bar->setSliderDown(false);
        break;
    }
    case Action::EditPosted:
        press(Qt::Key_Right);
        press(Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), u"Town"_s);
        settle();
        before = m_proxy->turns();
        press(Qt::Key_Down);
        break;
    case Action::RowInserted:
        press(Qt::Key_Insert);
        QTest::keyClicks(QApplication::focusWidget(), u"Row 000"_s);
        settle();
        before = m_proxy->turns();
        press(Qt::Key_Down);
        break;
    case Action::RowDeleted:
        // Every column is read before a row is deleted: read it first.
        Form1->TablePays->edit();
        Form1->TablePays->cancel();
        settle();
        before = m_proxy->turns();
        press(Qt::Key_Delete, Qt::ControlModifier);
        break;
    case Action::Calculate:
    case Action::CalculateLarge:
        Form1->ButtonCalculate->click();
        break;
    case Action::Quit:
        Application->destroyForms();
        Form1 = nullptr;
        db::TSession::defaultSession().close();
        break;
    }
    settle();

    // Then the program waited for the server no more often than the action needs
    const int turns = largest >= 0 ? largest : m_proxy->turns(action == Action::Quit) - before;
    qInfo("%d round trips", turns);
    QCOMPARE(answerer.boxes.size(), action == Action::RowDeleted ? 1 : 0);
    QVERIFY2(turns <= most, qPrintable(u"%1 round trips, %2 at most"_s.arg(turns).arg(most)));
    if (action == Action::Calculate)
        QCOMPARE(Form1->LabelArea->text(), u"28920"_s);
    if (action == Action::CalculateLarge) {
        QCOMPARE(Form1->LabelNoLines->text(), QString::number(LargeRowCount));
        const qint64 total = qint64(LargeRowCount) * (LargeRowCount + 1) / 2;
        QCOMPARE(Form1->LabelArea->text(), QString::number(total));
        QCOMPARE(Form1->LabelPopulation->text(), QString::number(1000 * total));
    }
    if (action == Action::ControlEnd)
        QCOMPARE(Form1->TablePays->recNo(), qint64(RowCount));
    if (action == Action::PageDownPastReadAhead)
        QCOMPARE(Form1->TablePays->recNo(), qint64(RowCount));
    if (action == Action::ThumbReleased) {
        QCOMPARE(Form1->TablePays->recNo(), qint64(RowCount / 2));
        QCOMPARE(Form1->TablePaysName->displayText(), u"Row 120"_s);
        QCOMPARE(Form1->DBGrid1->verticalScrollBar()->value(), RowCount / 2);
    }
}

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(argc, argv);
    tst_RoundTrips test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_roundtrips.moc"
