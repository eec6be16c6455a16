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
    const testing::TestEngine &engine = testing::currentEngine();
    if (engine.value(u"round trips"_s).isEmpty())
        QSKIP(
            qPrintable(u"%1 has no round trips to count (none in its section of engines.ini)"_s.arg(
                engine.title())));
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

    // The most on the engine, as its section of engines.ini gives them by the rows' names.
    const testing::TestEngine &engine = testing::currentEngine();
    QHash<QString, int> most;
    for (const QString &entry :
         engine.value(u"round trips"_s).split(u" | "_s, Qt::SkipEmptyParts)) {
        bool isNumber = false;
        const qsizetype space = entry.lastIndexOf(u' ');
        most.insert(entry.left(space), entry.mid(space + 1).toInt(&isNumber));
        if (space <= 0 || !isNumber)
            qFatal("round trips of %s not as \"<action> <most>\": %s", qPrintable(engine.name()),
                   qPrintable(entry));
    }
    const QList<std::pair<const char *, Action>> actions{
        // The handshake, the catalog, the first rows with their count.
        {"start-up to the idle window", Action::StartUp},
        {"Down within the rows read ahead", Action::DownWithinReadAhead},
        {"PgDn within the rows read ahead", Action::PageDownWithinReadAhead},
        {"PgDn past the rows read ahead", Action::PageDownPastReadAhead},
        {"Ctrl+End", Action::ControlEnd},
        {"Ctrl+Home after Ctrl+End", Action::ControlHome},
        // The row at the thumb's number with the rows around it and the count.
        {"thumb released at the middle", Action::ThumbReleased},
        // The change, then the rows around it with their number and count (sent with the change
        // by a server that takes several statements at once).
        {"an edit posted", Action::EditPosted},
        {"a row inserted", Action::RowInserted},
        {"a row deleted", Action::RowDeleted},
        // The count, the SQL totals and the walk's first batches in the transaction that holds
        // one state for them, and its end.
        {"Calculate", Action::Calculate},
        // The same, with more batches of the walk on their way while the ones before are walked.
        {"Calculate on 500,000 rows", Action::CalculateLarge},
        // The goodbye.
        {"Quit", Action::Quit},
    };
    // (Each row skips itself on an engine without figures.)
    const bool counted = !most.isEmpty();
    for (const auto &[name, action] : actions) {
        if (counted && !most.contains(QLatin1String(name)))
            qFatal("no round trips of %s for %s", qPrintable(engine.name()), name);
        QTest::newRow(name) << action << most.take(QLatin1String(name));
    }
    if (!most.isEmpty()) {
        qFatal("round trips of %s for no action: %s", qPrintable(engine.name()),
               qPrintable(most.keys().join(u", "_s)));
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
