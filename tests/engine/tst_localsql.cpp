/*
 * Checks two rewritings of SQL text, without any database. One gives aggregates that have no alias
 * a column name such as "SUM OF area" and tells the names by column; the other puts a table name
 * after FROM in the spelling that a callback returns. Both take a function from the caller, and
 * the ones used here write square brackets, so that whatever was inserted stands out in the
 * expected text.
 */
#include "engine/localsql.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class tst_LocalSql : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldNameUnaliasedAggregates_data();
    void shouldNameUnaliasedAggregates();
    void shouldSpellPlainTableNameAsGiven_data();
    void shouldSpellPlainTableNameAsGiven();
};

void tst_LocalSql::shouldNameUnaliasedAggregates_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("sent");

    QTest::newRow("the window's totals")
        << u"SELECT SUM(area), SUM(population) FROM COUNTRY"_s
        << QStringList{u"SUM OF area"_s, u"SUM OF population"_s}
        << u"SELECT SUM(area) AS [SUM OF area], SUM(population) AS [SUM OF population] FROM COUNTRY"_s;
    // The name drops the spaces around the argument, while the statement keeps them. The alias
    // goes right behind the closing parenthesis, before the two spaces that follow it.
    QTest::newRow("argument as written, function in capitals")
        << u"select sum( Area )  from country"_s << QStringList{u"SUM OF Area"_s}
        << u"select sum( Area ) AS [SUM OF Area]  from country"_s;
    QTest::newRow("every aggregate")
        << u"SELECT AVG(a), MIN(b), MAX(c), COUNT(*) FROM t"_s
        << QStringList{u"AVG OF a"_s, u"MIN OF b"_s, u"MAX OF c"_s, u"COUNT OF *"_s}
        << u"SELECT AVG(a) AS [AVG OF a], MIN(b) AS [MIN OF b], MAX(c) AS [MAX OF c], COUNT(*) AS [COUNT OF *] FROM t"_s;
    // The argument ends at the parenthesis that matches the opening one, not at the first to
    // close.
    QTest::newRow("nested parentheses")
        << u"SELECT SUM((a + b) * 2) FROM t"_s << QStringList{u"SUM OF (a + b) * 2"_s}
        << u"SELECT SUM((a + b) * 2) AS [SUM OF (a + b) * 2] FROM t"_s;
    // A column that gets no name still has an empty entry, so that the list stays in step with the
    // columns.
    QTest::newRow("aliased stays")
        << u"SELECT SUM(a) AS total, name FROM t"_s << QStringList{QString(), QString()}
        << u"SELECT SUM(a) AS total, name FROM t"_s;
    // An alias behind SUM(a) would stand in the middle of the expression and break it, so the
    // column is left alone.
    QTest::newRow("expression of two aggregates")
        << u"SELECT SUM(a) / COUNT(a) FROM t"_s << QStringList{QString()}
        << u"SELECT SUM(a) / COUNT(a) FROM t"_s;
    // Splitting at the comma inside the literal would give three columns instead of two.
    QTest::newRow("comma and FROM in a literal")
        << u"SELECT COUNT(*), 'a, FROM b' FROM t"_s << QStringList{u"COUNT OF *"_s, QString()}
        << u"SELECT COUNT(*) AS [COUNT OF *], 'a, FROM b' FROM t"_s;
    // No columns are listed at all here, unlike the empty entries of a SELECT.
    QTest::newRow("not a select") << u"UPDATE t SET a = SUM(b)"_s << QStringList()
                                  << u"UPDATE t SET a = SUM(b)"_s;
}

void tst_LocalSql::shouldNameUnaliasedAggregates()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, names);
    QFETCH(QString, sent);
    const engine::LocalSql sql(statement, [](const QString &n) { return u"["_s + n + u"]"_s; });
    QCOMPARE(sql.columnNames(), names);
    QCOMPARE(sql.statement(), sent);
}

void tst_LocalSql::shouldSpellPlainTableNameAsGiven_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sent");

    QTest::newRow("the window's totals") << u"SELECT SUM(area), SUM(population) FROM COUNTRY"_s
                                         << u"SELECT SUM(area), SUM(population) FROM [country]"_s;
    QTest::newRow("followed by a clause")
        << u"select a from Country where a > 1"_s << u"select a from [country] where a > 1"_s;
    QTest::newRow("FROM in a literal")
        << u"SELECT 'x FROM y' FROM t"_s << u"SELECT 'x FROM y' FROM [t]"_s;
    QTest::newRow("quoted name stays") << u"SELECT a FROM \"T\""_s << u"SELECT a FROM \"T\""_s;
    // Replacing s or t alone would change which table is meant.
    QTest::newRow("qualified name stays") << u"SELECT a FROM s.t"_s << u"SELECT a FROM s.t"_s;
    QTest::newRow("name not known stays") << u"SELECT a FROM other"_s << u"SELECT a FROM other"_s;
    QTest::newRow("not a select") << u"DELETE FROM country"_s << u"DELETE FROM country"_s;
}

void tst_LocalSql::shouldSpellPlainTableNameAsGiven()
{
    QFETCH(QString, statement);
    QFETCH(QString, sent);
    // An empty answer means the name is not known, and the statement then stays as written, as
    // with "other".
    const auto spell = [](const QString &name) {
        return name.compare(u"country"_s, Qt::CaseInsensitive) == 0 || name == u"t"_s
                   ? u"["_s + name.toLower() + u"]"_s
                   : QString();
    };
    QCOMPARE(engine::LocalSql::withTableName(statement, spell), sent);
}

QTEST_GUILESS_MAIN(tst_LocalSql)
#include "tst_localsql.moc"
