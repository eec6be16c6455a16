// Two users of one database, each with a connection of their own, one after the other and at
// once: each reads, changes, adds and deletes rows and sees what the other did. Through a
// pooler in transaction mode, their transactions take turns on the same server connections.

#include "fixture.h"
#include "tablerows.h"

#include "engine/engine.h"
#include "engine/engineerror.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

// A user of the database DBDEMOS names: an engine of their own, its database and the country
// table.
struct User
{
    explicit User(const Fixture &fixture)
        : engine(engine::Engine::start(engine::AliasConfig::fromFile(fixture.aliasFile()))),
          database(engine->openDatabase(u"DBDEMOS"_s)), table(database->openTable(u"country"_s))
    {
        table->setSelectedColumns({u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s});
    }

    // The names and capitals the user reads, in key order.
    QStringList rows() const
    {
        QStringList read;
        for (const engine::Record &record : recordsAfter(*table, {}, 100))
            read.append(record.value(0).toString() + u'|' + record.value(1).toString());
        return read;
    }
    // The row of that name as the user reads it.
    engine::Record row(const QString &name) const
    {
        for (const engine::Record &record : recordsAfter(*table, {}, 100)) {
            if (record.value(0).toString() == name)
                return record;
        }
        qFatal("no row %s", qPrintable(name));
    }
    void setCapital(const QString &name, const QString &capital) const
    {
        const engine::Record before = row(name);
        table->updateRow(before, {name, capital, before.value(2), before.value(3)});
    }

    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::Database> database;
    std::unique_ptr<engine::Table> table;
};

} // namespace

class tst_TwoUsers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { COUNTRYSUM_REQUIRE_ENGINE(); }
    void shouldServeUsersOneAfterTheOther();
    void shouldServeUsersAtOnce();
    void shouldReadRowsAsStoredWhateverAnotherUserSetInTheirSession();
};

void tst_TwoUsers::shouldServeUsersOneAfterTheOther()
{
    // Given a table that a first user reads, changes, adds to and leaves
    Fixture fixture;
    const QString database =
        fixture.useCountries({u"'A', 'a', 1, 10"_s, u"'B', 'b', 2, 20"_s, u"'C', 'c', 3, 30"_s});
    {
        const User first(fixture);
        QCOMPARE(first.rows(), (QStringList{u"A|a"_s, u"B|b"_s, u"C|c"_s}));
        first.setCapital(u"A"_s, u"First"_s);
        first.table->insertRow({u"D"_s, u"d"_s, 4.0, 40.0});
        QCOMPARE(first.rows(), (QStringList{u"A|First"_s, u"B|b"_s, u"C|c"_s, u"D|d"_s}));
    }

    // When a second user comes after them, and reads, changes and deletes in turn
    const User second(fixture);
    QCOMPARE(second.rows(), (QStringList{u"A|First"_s, u"B|b"_s, u"C|c"_s, u"D|d"_s}));
    second.setCapital(u"B"_s, u"Second"_s);
    second.table->deleteRow(second.row(u"C"_s));

    // Then every change is stored
    QCOMPARE(second.rows(), (QStringList{u"A|First"_s, u"B|Second"_s, u"D|d"_s}));
    QCOMPARE(fixture.countryRows(database),
             (QStringList{u"A|First|1|10"_s, u"B|Second|2|20"_s, u"D|d|4|40"_s}));
}

void tst_TwoUsers::shouldServeUsersAtOnce()
{
    // Given two users on one table at once
    Fixture fixture;
    const QString database =
        fixture.useCountries({u"'A', 'a', 1, 10"_s, u"'B', 'b', 2, 20"_s, u"'C', 'c', 3, 30"_s});
    const User first(fixture);
    const User second(fixture);

    // When they read, change, add and delete rows in turn
    QCOMPARE(first.rows(), (QStringList{u"A|a"_s, u"B|b"_s, u"C|c"_s}));
    QCOMPARE(second.rows(), (QStringList{u"A|a"_s, u"B|b"_s, u"C|c"_s}));
    first.setCapital(u"A"_s, u"First"_s);
    second.setCapital(u"B"_s, u"Second"_s);
    first.table->insertRow({u"D"_s, u"d"_s, 4.0, 40.0});
    second.table->deleteRow(second.row(u"C"_s));

    // Then each reads what both did, and a change of a row the other changed since it was read
    // is refused
    const QStringList both{u"A|First"_s, u"B|Second"_s, u"D|d"_s};
    QCOMPARE(first.rows(), both);
    QCOMPARE(second.rows(), both);
    const engine::Record stale = first.row(u"D"_s);
    second.setCapital(u"D"_s, u"Second"_s);
    QVERIFY_THROWS_EXCEPTION(engine::EngineError,
                             first.table->updateRow(stale, {u"D"_s, u"First"_s, 4.0, 40.0}));
    QCOMPARE(fixture.countryRows(database),
             (QStringList{u"A|First|1|10"_s, u"B|Second|2|20"_s, u"D|Second|4|40"_s}));
}

void tst_TwoUsers::shouldReadRowsAsStoredWhateverAnotherUserSetInTheirSession()
{
    // The settings of a session that change how it reads values, as the engine's row gives them.
    const QString settings = currentEngine().value(u"session settings"_s);
    if (settings.isEmpty())
        QSKIP("concerns a server whose sessions hold settings that change how values read");
    // Given a user who read values that only their full digits tell apart from their neighbours
    Fixture fixture;
    const QString database = fixture.useCountries(
        {u"'A', 'a', 1234567.8912345678, 0.30000000000000004"_s, u"'B', 'b', 1e-310, 2"_s});
    const User first(fixture);
    QCOMPARE(first.rows(), (QStringList{u"A|a"_s, u"B|b"_s}));

    // When another user, reaching the server as the alias does, sets their session to round
    // floats (and to write dates otherwise), and leaves: through a pooler in transaction mode the
    // server connection goes on as they left it, to the next user
    {
        QSqlDatabase other = fixture.connect(u"other"_s, database, true);
        QVERIFY(other.open());
        for (const QString &setting : settings.split(u" | "_s))
            QVERIFY(QSqlQuery(other).exec(setting));
    }
    QSqlDatabase::removeDatabase(u"other"_s);

    // Then the first user's rows read on as stored, and can be changed and deleted
    first.setCapital(u"A"_s, u"Kept"_s);
    first.table->deleteRow(first.row(u"B"_s));
    QCOMPARE(fixture.firstColumn(
                 database, u"SELECT Name FROM country WHERE Capital = 'Kept' AND"
                           " Area = 1234567.8912345678 AND Population = 0.30000000000000004"_s),
             QStringList{u"A"_s});
    QCOMPARE(fixture.countryRows(database).size(), 1);
}

QTEST_GUILESS_MAIN(tst_TwoUsers)

#include "tst_twousers.moc"
