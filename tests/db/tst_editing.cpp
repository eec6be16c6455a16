#include "fixture.h"

#include "countrytable.h"
#include "db/displaytext.h"
#include "db/exception.h"

#include <cstdio>

using namespace testing;

class tst_Editing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        COUNTRYSUM_REQUIRE_ENGINE();
        db::readDecimalSeparator(QLocale::c());
    }
    void shouldParseFloatText_data();
    void shouldParseFloatText();
    void shouldWriteEditOnlyWhenRowIsLeft();
    void shouldStoreQuotesAndSqlAsPlainText_data();
    void shouldStoreQuotesAndSqlAsPlainText();
    void shouldKeepRowAsTypedWhenEngineRefuses_data();
    void shouldKeepRowAsTypedWhenEngineRefuses();
    void shouldKeepRowAsTypedWhileDatabaseIsLocked();
    void shouldRefuseRowChangedElsewhere_data();
    void shouldRefuseRowChangedElsewhere();
    void shouldSayChangeRefusedWhenRowStaysAsRead_data();
    void shouldSayChangeRefusedWhenRowStaysAsRead();
    void shouldSayFileWasDeletedOrReplaced_data();
    void shouldSayFileWasDeletedOrReplaced();
    void shouldCancelEditAndDropUntouchedNewRow();
    void shouldPlaceInsertedRowByKey();
    void shouldAppendAfterLastRow();
    void shouldTellEndsAroundNewRow_data();
    void shouldTellEndsAroundNewRow();
    void shouldDeleteAndMoveToFollowingRow();
    void shouldMoveBackwardAndToLastRow();
    void shouldRefuseChangesOnReadOnlyTable();
    void shouldNumberRowsOfSmallTable();
};

void tst_Editing::shouldParseFloatText_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");

    QTest::newRow("whole") << QChar(u'.') << u"652090"_s << true << 652090.0;
    QTest::newRow("fraction") << QChar(u'.') << u"-0.44"_s << true << -0.44;
    QTest::newRow("exponent") << QChar(u'.') << u"+1.5E3"_s << true << 1500.0;
    QTest::newRow("small exponent") << QChar(u'.') << u"2e-3"_s << true << 0.002;
    QTest::newRow("leading separator") << QChar(u'.') << u".5"_s << true << 0.5;
    QTest::newRow("trailing separator") << QChar(u'.') << u"5."_s << true << 5.0;
    QTest::newRow("locale comma") << QChar(u',') << u"1,25"_s << true << 1.25;
    QTest::newRow("point in a comma locale") << QChar(u',') << u"1.25"_s << false << 0.0;
    QTest::newRow("comma in a point locale") << QChar(u'.') << u"1,25"_s << false << 0.0;
    QTest::newRow("two separators") << QChar(u'.') << u"1.2.3"_s << false << 0.0;
    QTest::newRow("letters") << QChar(u'.') << u"abc"_s << false << 0.0;
    QTest::newRow("exponent alone") << QChar(u'.') << u"E5"_s << false << 0.0;
    QTest::newRow("exponent without digits") << QChar(u'.') << u"1e"_s << false << 0.0;
    QTest::newRow("two signs") << QChar(u'.') << u"--1"_s << false << 0.0;
    QTest::newRow("blank") << QChar(u'.') << u" 1"_s << false << 0.0;
    QTest::newRow("infinity word") << QChar(u'.') << u"inf"_s << false << 0.0;
    QTest::newRow("overflow") << QChar(u'.') << u"1e999"_s << false << 0.0;
}

void tst_Editing::shouldParseFloatText()
{
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    db::readDecimalSeparator(separator == u',' ? QLocale(QLocale::German) : QLocale::c());
    const std::optional<double> parsed = db::TFloatField::parseText(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

void tst_Editing::shouldWriteEditOnlyWhenRowIsLeft()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();

    // When a value is typed, the row is in edit mode and the file is unchanged.
    country.table->edit();
    country.area->setText(u"2.5"_s);
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QVERIFY(country.table->isModified());
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1.5|10"_s);

    // When the row is left, it is written.
    country.table->next();
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|2.5|10"_s);
    QCOMPARE(country.name->displayText(), u"B"_s);

    // An empty text makes a float null.
    country.table->edit();
    country.population->setText(QString());
    country.table->first();
    QCOMPARE(fixture.countryRows(file).last(), u"B|Town B|1.5|null"_s);
}

void tst_Editing::shouldStoreQuotesAndSqlAsPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quote") << u"Côte d'Ivoire"_s;
    QTest::newRow("statement after quote") << u"x'); DROP TABLE country; --"_s;
    QTest::newRow("double quotes and semicolon") << u"\"a\"; DELETE FROM country"_s;
    QTest::newRow("keywords") << u"SELECT * FROM country WHERE 1=1 OR"_s;
    QTest::newRow("placeholder") << u"? :name $1"_s;
}

void tst_Editing::shouldStoreQuotesAndSqlAsPlainText()
{
    QFETCH(QString, name);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();

    // Inserted, then edited (the name is in the row's condition), then deleted.
    country.table->append();
    country.name->setText(name);
    country.capital->setText(name);
    country.table->post();
    QStringList expected{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s,
                         name + u"|"_s + name + u"|null|null"_s};
    expected.sort();
    QCOMPARE(fixture.countryRows(file), expected);
    country.table->edit();
    country.capital->setText(u"Town"_s);
    country.table->post();
    QVERIFY(fixture.countryRows(file).contains(name + u"|Town|null|null"_s));
    QCOMPARE(country.name->displayText(), name);
    country.table->deleteRecord();
    QCOMPARE(fixture.countryRows(file), (QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s}));
}

void tst_Editing::shouldKeepRowAsTypedWhenEngineRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("message");

    const bool pg = testsPostgres();
    QTest::newRow("duplicate key")
        << u"A"_s << u"3"_s
        << u"Cannot change the table\r\nTable: country\r\n"_s +
               (pg ? u"ERROR:  duplicate key value violates unique constraint \"country_pkey\""_s
                   : u"UNIQUE constraint failed: country.Name"_s);
    QTest::newRow("missing key")
        << QString() << u"3"_s
        << u"Cannot change the table\r\nTable: country\r\n"_s +
               (pg ? u"ERROR:  null value in column \"name\" of relation \"country\" violates not-null constraint"_s
                   : u"NOT NULL constraint failed: country.Name"_s);
    QTest::newRow("text that is not a number")
        << u"C"_s << u"12a"_s << u"'12a' is not a valid floating point value for field 'Area'"_s;
}

void tst_Editing::shouldKeepRowAsTypedWhenEngineRefuses()
{
    QFETCH(QString, name);
    QFETCH(QString, area);
    QFETCH(QString, message);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();
    const QStringList before = fixture.countryRows(file);

    country.table->insert();
    try {
        if (!name.isEmpty())
            country.name->setText(name);
        country.capital->setText(u"New"_s);
        country.area->setText(area);
        country.table->next();
        QFAIL("no error");
    } catch (const db::Exception &error) {
        // The server may add details after its message.
        QCOMPARE(error.message().left(message.size()), message);
    }
    QCOMPARE(country.table->state(), db::DataSetState::Insert);
    QCOMPARE(country.name->displayText(), name);
    QCOMPARE(country.capital->displayText(), u"New"_s);
    QCOMPARE(fixture.countryRows(file), before);
}

void tst_Editing::shouldKeepRowAsTypedWhileDatabaseIsLocked()
{
    COUNTRYSUM_SQLITE_ONLY();
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Mine"_s);
    {
        // Another program holds the file's write lock past the engine's patience.
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"locker"_s);
        other.setDatabaseName(file);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(u"BEGIN EXCLUSIVE"_s));
        try {
            country.table->post();
            QFAIL("no error");
        } catch (const db::EDBEngineError &error) {
            QVERIFY2(error.message().startsWith(u"Cannot change the table\r\nTable: country\r\n"
                                                "database is locked"_s),
                     qPrintable(error.message()));
        }
        QVERIFY(lock.exec(u"ROLLBACK"_s));
    }
    QSqlDatabase::removeDatabase(u"locker"_s);
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QCOMPARE(country.capital->displayText(), u"Mine"_s);

    // Once the lock is gone, the same row posts.
    country.table->post();
    QCOMPARE(fixture.countryRows(file).first(), u"A|Mine|1.5|10"_s);
}

void tst_Editing::shouldRefuseRowChangedElsewhere_data()
{
    QTest::addColumn<QString>("otherChange");
    QTest::addColumn<QString>("afterCancel");
    QTest::addColumn<QStringList>("afterRetry");
    QTest::newRow("changed") << u"UPDATE country SET Population = 11 WHERE Name = 'A'"_s
                             << u"A|Town A|11"_s
                             << QStringList{u"A|Mine|1.5|11"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("deleted") << u"DELETE FROM country WHERE Name = 'A'"_s << u"B|Town B|10"_s
                             << QStringList{u"B|Mine|1.5|10"_s};
}

void tst_Editing::shouldRefuseRowChangedElsewhere()
{
    QFETCH(QString, otherChange);
    QFETCH(QString, afterCancel);
    QFETCH(QStringList, afterRetry);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();

    // Given a row read here, then changed by another user.
    country.table->edit();
    country.capital->setText(u"Mine"_s);
    fixture.run(file, otherChange);
    const QStringList theirs = fixture.countryRows(file);

    // When this change is posted, it is refused, kept as typed, and theirs stays.
    try {
        country.table->post();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(
            error.message(),
            u"The row was changed or deleted by another user since it was read\r\nTable: country"_s);
    }
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QCOMPARE(country.capital->displayText(), u"Mine"_s);
    QCOMPARE(fixture.countryRows(file), theirs);

    // And deleting it is refused as well.
    QVERIFY_THROWS_EXCEPTION(db::EDBEngineError, country.table->deleteRecord());
    QCOMPARE(fixture.countryRows(file), theirs);

    // When the edit is cancelled, the row shows as stored now (the following one when it went).
    country.table->cancel();
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
    QCOMPARE(u"%1|%2|%3"_s.arg(country.name->displayText(), country.capital->displayText(),
                               country.population->displayText()),
             afterCancel);

    // Then the change made again is written over the row as stored, keeping theirs.
    country.table->edit();
    country.capital->setText(u"Mine"_s);
    country.table->post();
    QCOMPARE(fixture.countryRows(file), afterRetry);
}

void tst_Editing::shouldSayChangeRefusedWhenRowStaysAsRead_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("update") << u"update"_s;
    QTest::newRow("delete") << u"delete"_s;
}

void tst_Editing::shouldSayChangeRefusedWhenRowStaysAsRead()
{
    QFETCH(QString, action);
    // Given a table whose rows the database keeps from changes without an error: a policy of
    // row-level security on a server (for a user it applies to), triggers that ignore the
    // change in a file.
    Fixture fixture;
    const QString file = fixture.createCountries(u"kept.sqlite"_s, letterRows(u"AB"_s));
    if (fixture.isPostgres()) {
        fixture.run(u"postgres"_s, u"DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE"
                                   " rolname = 'countrysum_policy') THEN CREATE ROLE"
                                   " countrysum_policy LOGIN; END IF; END $$"_s);
        for (const QString &statement :
             {u"GRANT SELECT, INSERT, UPDATE, DELETE ON country TO countrysum_policy"_s,
              u"ALTER TABLE country ENABLE ROW LEVEL SECURITY"_s,
              u"CREATE POLICY reading ON country FOR SELECT USING (true)"_s,
              u"CREATE POLICY changing ON country FOR UPDATE USING (Name <> 'A')"_s,
              u"CREATE POLICY deleting ON country FOR DELETE USING (Name <> 'A')"_s})
            fixture.run(file, statement);
        qputenv("PGUSER", "countrysum_policy");
    } else {
        fixture.run(file, u"CREATE TRIGGER keep BEFORE UPDATE ON country WHEN old.Name = 'A'"
                          " BEGIN SELECT RAISE(IGNORE); END"_s);
        fixture.run(file, u"CREATE TRIGGER keepAlways BEFORE DELETE ON country"
                          " WHEN old.Name = 'A' BEGIN SELECT RAISE(IGNORE); END"_s);
    }
    fixture.aliasTo(file);
    CountryTable country;
    country.table->open();
    const QStringList before = fixture.countryRows(file);

    // When the change of the first row is made, the database refuses it, and the message says
    // so rather than blaming another user.
    try {
        if (action == u"update"_s) {
            country.table->edit();
            country.capital->setText(u"Mine"_s);
            country.table->post();
        } else {
            country.table->deleteRecord();
        }
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(error.message().split(u"\r\n"_s).mid(0, 2),
                 (QStringList{u"The database refused to change the row: it is still there as it"
                              " was read"_s,
                              u"Table: country"_s}));
    }
    QCOMPARE(fixture.countryRows(file), before);

    // And a row the database lets change is changed.
    country.table->cancel();
    country.table->next();
    country.table->deleteRecord();
    QCOMPARE(fixture.countryRows(file), before.mid(0, 1));
}

void tst_Editing::shouldSayFileWasDeletedOrReplaced_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("replaced");
    for (const QString &journal : {u"DELETE"_s, u"WAL"_s}) {
        QTest::addRow("%s journal, file deleted", qPrintable(journal)) << journal << false;
        QTest::addRow("%s journal, file replaced", qPrintable(journal)) << journal << true;
    }
}

void tst_Editing::shouldSayFileWasDeletedOrReplaced()
{
    COUNTRYSUM_SQLITE_ONLY();
    QFETCH(QString, journal);
    QFETCH(bool, replaced);
    // Given a row being edited in a file.
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    fixture.run(file, u"PRAGMA journal_mode = %1"_s.arg(journal));
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Mine"_s);

    // When the file is deleted, or another file is renamed over it.
    if (replaced) {
        const QString other = fixture.createCountries(u"other.sqlite"_s, letterRows(u"XY"_s));
        QVERIFY(::rename(QFile::encodeName(other).constData(),
                         QFile::encodeName(file).constData()) == 0);
    } else {
        QVERIFY(QFile::remove(file));
    }

    // Then posting says so, at every attempt, and the row stays as typed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            country.table->post();
            QFAIL("no error");
        } catch (const db::EDBEngineError &error) {
            QCOMPARE(error.message().split(u"\r\n"_s).mid(0, 2),
                     (QStringList{u"The database file was deleted or replaced while the program"
                                  " was running"_s,
                                  u"File: %1"_s.arg(file)}));
        }
        QCOMPARE(country.table->state(), db::DataSetState::Edit);
        QCOMPARE(country.capital->displayText(), u"Mine"_s);
    }
    // And the file at that path is left as the other program left it.
    if (replaced)
        QCOMPARE(fixture.countryRows(file).first(), u"X|Town X|1.5|10"_s);
    else
        QVERIFY(!QFileInfo::exists(file));
}

void tst_Editing::shouldCancelEditAndDropUntouchedNewRow()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABC"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    country.table->next();

    country.table->edit();
    country.capital->setText(u"Changed"_s);
    country.table->cancel();
    QCOMPARE(country.capital->displayText(), u"Town B"_s);
    QCOMPARE(country.table->state(), db::DataSetState::Browse);

    // A new row into which nothing was typed disappears when the row is left.
    country.table->insert();
    QCOMPARE(link.shown(), u"A [] B"_s);
    country.table->next();
    QCOMPARE(link.shown(), u"A B [C]"_s);
    QCOMPARE(fixture.countryRows(file).size(), 3);

    // A typed one is dropped by cancel.
    country.table->insert();
    country.name->setText(u"BC"_s);
    country.table->cancel();
    QCOMPARE(link.shown(), u"A B [C]"_s);
    QCOMPARE(fixture.countryRows(file).size(), 3);
}

void tst_Editing::shouldPlaceInsertedRowByKey()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ACEGI"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    country.table->next();

    country.table->insert();
    country.name->setText(u"F"_s);
    country.table->post();

    QCOMPARE(link.shown(), u"E [F] G"_s);
    QCOMPARE(fixture.countryRows(file).size(), 6);
    QCOMPARE(country.table->recordCount(), 6);

    // Walking on from the new row continues in key order.
    country.table->next();
    country.table->next();
    QCOMPARE(country.name->displayText(), u"I"_s);
}

void tst_Editing::shouldAppendAfterLastRow()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABCDE"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();

    country.table->append();
    QCOMPARE(link.shown(), u"D E []"_s);
    QVERIFY(country.table->isEof());
    country.name->setText(u"Z"_s);
    country.table->first();
    QCOMPARE(fixture.countryRows(file).last(), u"Z|null|null|null"_s);
}

void tst_Editing::shouldTellEndsAroundNewRow_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("appended");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    QTest::newRow("inserted into an empty table is at both ends")
        << QString() << false << true << true;
    QTest::newRow("appended to an empty table is at both ends")
        << QString() << true << true << true;
    QTest::newRow("inserted before the first row is at neither end")
        << u"AB"_s << false << false << false;
    QTest::newRow("appended after the last row is at the end") << u"AB"_s << true << false << true;
}

void tst_Editing::shouldTellEndsAroundNewRow()
{
    QFETCH(QString, letters);
    QFETCH(bool, appended);
    QFETCH(bool, bof);
    QFETCH(bool, eof);

    // Given a table with those rows, open at its first row.
    Fixture fixture;
    fixture.useCountries(letterRows(letters));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();

    // When a new row is inserted or appended.
    appended ? country.table->append() : country.table->insert();

    // Then the dataset says where it stands, a row alone being at both ends.
    QCOMPARE(country.table->isBof(), bof);
    QCOMPARE(country.table->isEof(), eof);
}

void tst_Editing::shouldDeleteAndMoveToFollowingRow()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABCD"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    country.table->next();

    country.table->deleteRecord();
    QCOMPARE(link.shown(), u"A [C] D"_s);

    country.table->last();
    country.table->deleteRecord();
    QCOMPARE(link.shown(), u"A [C]"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);

    // Deleting a row being inserted only drops it.
    country.table->insert();
    country.table->deleteRecord();
    QCOMPARE(fixture.countryRows(file).size(), 2);
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
}

void tst_Editing::shouldMoveBackwardAndToLastRow()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEF"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    link.events.clear();

    country.table->last();
    QVERIFY(country.table->isEof());
    QCOMPARE(country.table->moveBy(-4), 4);
    country.table->prior();
    country.table->prior();
    QVERIFY(country.table->isBof());
    QCOMPARE(link.events, (QStringList{u"changed: D E [F]"_s, u"scrolled -2: [B] C D"_s,
                                       u"scrolled -1: [A] B C"_s, u"scrolled 0: [A] B C"_s}));
    QCOMPARE(country.table->moveBy(10), 5);
    QCOMPARE(link.shown(), u"D E [F]"_s);
}

void tst_Editing::shouldRefuseChangesOnReadOnlyTable()
{
    COUNTRYSUM_SQLITE_ONLY();
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"A"_s));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    CountryTable country;
    country.table->open();
    QVERIFY(!country.table->canModify());
    for (const auto &change : {std::function<void()>([&] { country.table->edit(); }),
                               std::function<void()>([&] { country.table->insert(); }),
                               std::function<void()>([&] { country.table->deleteRecord(); })}) {
        try {
            change();
            QFAIL("no error");
        } catch (const db::EDatabaseError &error) {
            QCOMPARE(error.message(), u"TablePays: Cannot modify a read-only dataset"_s);
        }
    }
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
}

void tst_Editing::shouldNumberRowsOfSmallTable()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEF"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    QVERIFY(country.table->numbersRowsCheaply());

    QCOMPARE(country.table->recNo(), 1);
    country.table->moveBy(2);
    QCOMPARE(country.table->recNo(), 3);
    country.table->last();
    QCOMPARE(country.table->recNo(), 6);
    country.table->prior();
    QCOMPARE(country.table->recNo(), 5);

    // A move by number keeps the current row's place among the shown rows.
    country.table->setRecNo(3);
    QCOMPARE(link.shown(), u"B [C] D"_s);
    QCOMPARE(country.table->recNo(), 3);
    country.table->setRecNo(99);
    QCOMPARE(country.name->displayText(), u"F"_s);
    country.table->setRecNo(0);
    QCOMPARE(country.name->displayText(), u"A"_s);

    // Inserting keeps the number; posting numbers the new row where it landed.
    country.table->next();
    country.table->insert();
    QCOMPARE(country.table->recNo(), 2);
    // An appended row has no key to count by until it is posted.
    country.table->append();
    QCOMPARE(country.table->recNo(), -1);
    country.table->cancel();
    country.table->setRecNo(2);
    country.table->insert();
    country.name->setText(u"Z"_s);
    country.table->post();
    QCOMPARE(country.table->recNo(), 7);
}

QTEST_GUILESS_MAIN(tst_Editing)
#include "tst_editing.moc"
