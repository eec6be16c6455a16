/*
 * Runs the SQLite driver on real files: how it finds tables, maps column types, reads rows and
 * values, and explains a file it cannot open. A test makes its file through a Fixture, points the
 * alias at it and goes through the engine just as a program would, from alias to database to
 * table. The engine started last is kept in m_engine, so opening a second file within a test
 * replaces the first one's engine. The tests of unopenable files bring the file into its state
 * first, and only then let the driver try.
 */
#include "fixture.h"
#include "permissionsheld.h"
#include "tablerows.h"

#include "engine/engine.h"
#include "engine/engineerror.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <QRandomGenerator>
#include <unistd.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using engine::FieldKind;

Q_DECLARE_METATYPE(engine::FieldKind)

class tst_SqliteDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldOpenTableByStemIgnoringCase_data();
    void shouldOpenTableByStemIgnoringCase();
    void shouldTellColumnKindsFromDeclaredTypes_data();
    void shouldTellColumnKindsFromDeclaredTypes();
    void shouldReadEveryRowOnceInKeyOrder();
    void shouldReadTableWithoutKeyInInsertionOrder();
    void shouldGiveValuesAsStored_data();
    void shouldGiveValuesAsStored();
    void shouldKeepOtherRowsOfReadWhenOneChanges();
    void shouldOpenReadOnlyFileForReadingOnly();
    void shouldNeverCreateMissingDatabaseFile();
    void shouldNameWhyFileCannotBeOpened_data();
    void shouldNameWhyFileCannotBeOpened();
    void shouldNumberRowsOnlyInSmallFiles();

private:
    std::unique_ptr<engine::Database> open(const testing::Fixture &fixture, const QString &file);
    // Outlives open(), which would otherwise destroy the engine on returning the database.
    std::unique_ptr<engine::Engine> m_engine;
};

std::unique_ptr<engine::Database> tst_SqliteDatabase::open(const testing::Fixture &fixture,
                                                           const QString &file)
{
    // Comes first, as the engine is started from what the alias file says.
    fixture.aliasTo(file);
    m_engine = engine::Engine::start(engine::AliasConfig::fromFile(fixture.aliasFile()));
    return m_engine->openDatabase(u"DBDEMOS"_s);
}

void tst_SqliteDatabase::shouldOpenTableByStemIgnoringCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("with extension") << u"country.db"_s;
    QTest::newRow("upper case with extension") << u"COUNTRY.DB"_s;
    QTest::newRow("plain name") << u"Country"_s;
}

void tst_SqliteDatabase::shouldOpenTableByStemIgnoringCase()
{
    QFETCH(QString, name);
    testing::Fixture fixture;
    auto database = open(fixture, fixture.createCountries(u"c.sqlite"_s, {}));
    const auto table = database->openTable(name);
    // The name is the one the table was created with, not the one asked for: COUNTRY.DB gives
    // country.
    QCOMPARE(table->name(), u"country"_s);
    QVERIFY(!table->isReadOnly());
}

void tst_SqliteDatabase::shouldTellColumnKindsFromDeclaredTypes_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<int>("size");

    QTest::newRow("TEXT") << u"TEXT"_s << FieldKind::String << 0;
    // The length in parentheses becomes the size of a text column. NUMERIC(10,2) below keeps the
    // size 0, as its numbers are digits and decimals, not a length.
    QTest::newRow("VARCHAR(24)") << u"VARCHAR(24)"_s << FieldKind::String << 24;
    QTest::newRow("CHAR(3)") << u"CHAR(3)"_s << FieldKind::FixedChar << 3;
    QTest::newRow("REAL") << u"REAL"_s << FieldKind::Float << 0;
    QTest::newRow("DOUBLE PRECISION") << u"DOUBLE PRECISION"_s << FieldKind::Float << 0;
    QTest::newRow("FLOAT") << u"float"_s << FieldKind::Float << 0;
    QTest::newRow("MONEY") << u"MONEY"_s << FieldKind::Currency << 0;
    // An SQLite integer holds up to 64 bits, so a smaller kind could not take every value of the
    // column.
    QTest::newRow("INTEGER") << u"INTEGER"_s << FieldKind::LargeInt << 0;
    QTest::newRow("NUMERIC") << u"NUMERIC(10,2)"_s << FieldKind::BCD << 0;
    QTest::newRow("BOOLEAN") << u"BOOLEAN"_s << FieldKind::Boolean << 0;
    QTest::newRow("DATE") << u"DATE"_s << FieldKind::Date << 0;
    // The statement then ends in "c )", which SQLite accepts as a column without a type.
    QTest::newRow("no type") << QString() << FieldKind::Blob << 0;
}

void tst_SqliteDatabase::shouldTellColumnKindsFromDeclaredTypes()
{
    QFETCH(QString, declared);
    QFETCH(FieldKind, kind);
    QFETCH(int, size);
    testing::Fixture fixture;
    const QString file = fixture.createDatabase(
        u"t.sqlite"_s, {u"CREATE TABLE t (k INTEGER PRIMARY KEY, c %1)"_s.arg(declared)});
    auto database = open(fixture, file);
    const auto column = database->openTable(u"t"_s)->column(u"C"_s);
    QVERIFY(column);
    QCOMPARE(column->kind, kind);
    QCOMPARE(column->size, size);
}

void tst_SqliteDatabase::shouldReadEveryRowOnceInKeyOrder()
{
    // Given more rows than one batch, inserted out of order.
    QStringList rows;
    QStringList names;
    // The numbers are padded to three digits so that the order of the text is that of the numbers.
    // Without this "Land 10" would sort before "Land 9", and the list of names would not be in key
    // order.
    for (int i = 0; i < 300; ++i) {
        names.append(u"Land %1"_s.arg(i, 3, 10, QLatin1Char('0')));
        rows.append(u"'%1', 'Town', %2, NULL"_s.arg(names.last()).arg(i));
    }
    // Only the rows to insert are shuffled, differently on each run; the names stay sorted as the
    // expected result.
    std::shuffle(rows.begin(), rows.end(), *QRandomGenerator::global());
    testing::Fixture fixture;
    auto database = open(fixture, fixture.createCountries(u"c.sqlite"_s, rows));
    auto table = database->openTable(u"country.db"_s);
    // The column is declared as Name and selected as name, so the selection has to ignore case
    // too.
    table->setSelectedColumns({u"name"_s, u"Area"_s});

    // When walking forward from the start.
    engine::Cursor cursor(*table);
    cursor.toStart();
    QStringList seen;
    while (const auto record = cursor.next()) {
        // Name is the whole key of this table and also the first selected column, so the two must
        // agree in every row.
        QCOMPARE(record->key(), engine::Key{record->value(0)});
        seen.append(record->value(0).toString());
    }

    // Then every row comes once, in key order, and the cursor stays at the end.
    QCOMPARE(seen, names);
    // The loop ended because next() gave nothing; asking once more must not start over or fail.
    QVERIFY(!cursor.next());
    QCOMPARE(table->rowCount(), 300);

    // And a cursor placed after a key resumes right after it.
    cursor.toAfter({u"Land 149"_s});
    // "Land 149" itself is left out, and the cursor works again although it had reached the end
    // before.
    QCOMPARE(cursor.next()->value(0).toString(), u"Land 150"_s);
}

void tst_SqliteDatabase::shouldReadTableWithoutKeyInInsertionOrder()
{
    testing::Fixture fixture;
    // Sorting by name would give the areas 2, 1, 3, and the name b occurs twice, so only the order
    // of insertion gives 1, 2, 3.
    const QString file = fixture.createDatabase(
        u"t.sqlite"_s, {u"CREATE TABLE country (Name TEXT, Area REAL)"_s,
                        u"INSERT INTO country VALUES ('b', 1), ('a', 2), ('b', 3)"_s});
    auto database = open(fixture, file);
    auto table = database->openTable(u"country"_s);
    table->setSelectedColumns({u"Area"_s});
    QStringList areas;
    // The areas are stored as REAL, and a double of 1.0 turns into the text "1".
    for (const engine::Record &r : testing::recordsAfter(*table, {}, 10))
        areas.append(r.value(0).toString());
    QCOMPARE(areas, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

void tst_SqliteDatabase::shouldGiveValuesAsStored_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("null") << u"NULL"_s << QVariant();
    // The smallest 64-bit integer, which would lose its exact type if it passed through a narrower
    // one.
    QTest::newRow("integer") << u"-9223372036854775808"_s
                             << QVariant(qlonglong(std::numeric_limits<qint64>::min()));
    QTest::newRow("real") << u"2.5e-300"_s << QVariant(2.5e-300);
    QTest::newRow("negative zero") << u"-0.0"_s << QVariant(-0.0);
    // An empty text must stay a string and not become the invalid value that stands for NULL; the
    // comparison of types tells them apart.
    QTest::newRow("empty text") << u"''"_s << QVariant(QString());
    QTest::newRow("text beyond ASCII")
        << u"'Côte d''Ivoire 東京'"_s << QVariant(u"Côte d'Ivoire 東京"_s);
    // The length is passed because a conversion from a plain C string would stop at the zero byte.
    // The blob below, which begins with one, needs it for the same reason.
    QTest::newRow("text with a NUL")
        << u"CAST(X'610062' AS TEXT)"_s << QVariant(QString::fromUtf8("a\0b", 3));
    QTest::newRow("blob") << u"X'00FF10'"_s << QVariant(QByteArray("\x00\xff\x10", 3));
    // A Latin-1 text keeps its bytes, so that it can be bound back as it was stored.
    QTest::newRow("text that is not UTF-8")
        << u"CAST(X'43F4746520642749766F69726520' AS TEXT)"_s
        << QVariant::fromValue(engine::StoredText{QByteArray("C\xf4te d'Ivoire ")});
}

void tst_SqliteDatabase::shouldGiveValuesAsStored()
{
    QFETCH(QString, literal);
    QFETCH(QVariant, value);
    // Given a value stored between two others, in a table whose key is not read.
    testing::Fixture fixture;
    // The column v has no declared type, so SQLite stores each literal in its own storage class
    // instead of converting it. The texts on both sides would show a value that was read with the
    // wrong length or from the wrong column.
    auto database =
        open(fixture, fixture.createDatabase(u"v.sqlite"_s, {u"CREATE TABLE t (k INTEGER PRIMARY "
                                                             u"KEY, before TEXT, v, after TEXT)"_s,
                                                             u"INSERT INTO t VALUES (7, 'b', %1, "
                                                             u"'a')"_s.arg(literal)}));
    auto table = database->openTable(u"t"_s);
    // The key column k is left out of the selection, yet the record has to know its key of 7 all
    // the same.
    table->setSelectedColumns({u"before"_s, u"v"_s, u"after"_s});

    // When the row is read.
    const QList<engine::Record> rows = testing::recordsAfter(*table, {}, 10);

    // Then the value comes as it was stored, of its own type, and its neighbours are intact.
    QCOMPARE(rows.size(), 1);
    const engine::Record &row = rows.first();
    // The types are compared separately because two QVariants holding numbers of different types
    // can be equal.
    QCOMPARE(row.value(1).typeId(), value.typeId());
    QCOMPARE(row.value(1), value);
    // Negative zero equals zero in a comparison, so only the sign bit shows whether the sign was
    // kept.
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(std::signbit(row.value(1).toDouble()), std::signbit(value.toDouble()));
    QCOMPARE(row.values(), (QVariantList{u"b"_s, value, u"a"_s}));
    QCOMPARE(row.key(), engine::Key{qlonglong(7)});
    // Index 3 is one past the three selected columns, and gives an invalid value rather than an
    // error.
    QVERIFY(!row.value(3).isValid());
    // And a text that is not UTF-8 shows with its invalid bytes replaced.
    if (value.metaType() == QMetaType::fromType<engine::StoredText>())
        QCOMPARE(row.value(1).toString(), u"C\ufffdte d'Ivoire "_s);
}

void tst_SqliteDatabase::shouldKeepOtherRowsOfReadWhenOneChanges()
{
    // Given three rows read together.
    testing::Fixture fixture;
    auto small = open(
        fixture, fixture.createCountries(u"s.sqlite"_s, {u"'A', 'a', 1, 10"_s, u"'B', 'b', 2, 20"_s,
                                                         u"'C', 'c', 3, 30"_s}));
    auto table = small->openTable(u"country"_s);
    table->setSelectedColumns({u"Name"_s, u"Area"_s});
    QList<engine::Record> rows = testing::recordsAfter(*table, {}, 3);
    // A copy, taken before the change, to show that a record does not change along with the one it
    // was copied from.
    const engine::Record before = rows.at(1);

    // When one row's values change, the key column among them.
    rows[1].setValue(0, u"Z"_s);
    rows[1].setValue(1, 99.0);

    // Then that row has its new values but still names the stored row until it is written;
    // the others and the copy taken before keep what was read.
    QCOMPARE(rows.at(1).values(), (QVariantList{u"Z"_s, 99.0}));
    // The key stays B although the key column now says Z. An update needs the old key to find the
    // stored row.
    QCOMPARE(rows.at(1).key(), engine::Key{u"B"_s});
    QCOMPARE(before.values(), (QVariantList{u"B"_s, 2.0}));
    QCOMPARE(rows.at(0).values(), (QVariantList{u"A"_s, 1.0}));
    QCOMPARE(rows.at(2).key(), engine::Key{u"C"_s});
}

void tst_SqliteDatabase::shouldOpenReadOnlyFileForReadingOnly()
{
    testing::Fixture fixture;
    const QString file = fixture.createCountries(u"c.sqlite"_s, {u"'A', 'B', 1, 2"_s});
    // Write permission goes only after the table has been made, which still needed it.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    auto database = open(fixture, file);
    QVERIFY(database->isReadOnly());
    auto table = database->openTable(u"country.db"_s);
    QVERIFY(table->isReadOnly());
    table->setSelectedColumns({u"Name"_s});
    // Being read-only must not get in the way of reading.
    QCOMPARE(testing::recordsAfter(*table, {}, 5).size(), 1);
}

void tst_SqliteDatabase::shouldNeverCreateMissingDatabaseFile()
{
    testing::Fixture fixture;
    const QString file = fixture.path(u"missing.sqlite"_s);
    try {
        open(fixture, file);
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.message(), u"Database file does not exist\r\nFile: %1"_s.arg(file));
    }
    // SQLite creates a missing file when opened with its default flags, so an error alone would
    // not prove that nothing was left behind.
    QVERIFY(!QFileInfo::exists(file));
}

void tst_SqliteDatabase::shouldNameWhyFileCannotBeOpened_data()
{
    // This column is the name of a case, which the test branches on to prepare the file; it is not
    // a file name.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("headline");
    QTest::newRow("text file") << u"text"_s << u"File is not a database"_s;
    QTest::newRow("held by another program")
        << u"held"_s << u"Database is locked or busy: another program is using it"_s;
    QTest::newRow("read-only file with an unfinished change")
        << u"hot journal"_s
        << u"Database has an unfinished change that cannot be rolled back without write access"_s;
    QTest::newRow("file without read permission")
        << u"unreadable"_s << u"Cannot read the database file"_s;
    QTest::newRow("file in a folder that cannot be entered")
        << u"closed folder"_s << u"A folder on the path of the database file cannot be entered"_s;
    QTest::newRow("read-only file in write-ahead-log mode, in a read-only folder")
        << u"read-only WAL"_s
        << u"The database is in write-ahead-log mode, which needs write access to its folder or"
           " the files -wal and -shm beside it"_s;
    QTest::newRow("path longer than SQLite takes")
        << u"long path"_s << u"The path of the database file is too long"_s;
}

void tst_SqliteDatabase::shouldNameWhyFileCannotBeOpened()
{
    QFETCH(QString, file);
    QFETCH(QString, headline);
    testing::Fixture fixture;
    QString path = fixture.path(u"c.sqlite"_s);
    QProcess shell; // another program, with the sqlite3 shell's own connection
    // Takes the path by reference, so the shell opens whatever path holds at the time of the call.
    const auto startShell = [&](const QByteArray &commands) {
        shell.start(u"sqlite3"_s, {path});
        QVERIFY(shell.waitForStarted());
        // The shell works through its input in order, so "ready" appears only once the commands
        // before it have run. Without the wait, the driver might open the file before the lock is
        // taken or the change is written.
        shell.write(commands + "SELECT 'ready';\n");
        while (!shell.readAllStandardOutput().contains("ready"))
            QVERIFY(shell.waitForReadyRead(10000));
    };
    // Only this case has no database in the file; the others start from a real one and then make
    // it hard to open.
    if (file == u"text"_s) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
    } else {
        fixture.createCountries(u"c.sqlite"_s, {u"'A', 'B', 1, 2"_s});
    }
    if (file == u"long path"_s) {
        // SQLite opens no path longer than 512 bytes, its journal's suffix included.
        QString folder = fixture.path(QString(200, u'd'));
        // The length is spread over several folders because common file systems limit a single
        // name to 255 bytes.
        while (folder.size() < 400)
            folder += u'/' + QString(200, u'd');
        QVERIFY(QDir().mkpath(folder));
        // If the folder path has 221 characters, one round of the loop makes it 422; a file name
        // of 98 then gives 422 + 1 + 98 = 521, past the limit.
        const QString longPath = folder + u'/' + QString(520 - folder.size(), u'f');
        // The file is made under its short path and moved, since SQLite could not have opened it
        // under the long one.
        QVERIFY(QFile::rename(path, longPath));
        path = longPath;
    } else if (file == u"held"_s) {
        // The transaction stays open as long as the shell runs, which is until the end of the
        // test.
        startShell("BEGIN EXCLUSIVE;\n");
    } else if (file == u"hot journal"_s) {
        // A change bigger than the shell's page cache reaches the file before it is committed;
        // the shell then dies, which leaves the journal needed to roll it back.
        startShell("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN;\n"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
                   " INSERT INTO country SELECT 'N' || i, 'C', i, i FROM n;\n");
        // The shell is killed because a normal exit would roll the change back and remove the
        // journal.
        shell.kill();
        shell.waitForFinished();
        // Makes sure that the case was really set up: without a journal the file would simply
        // open, and the test would fail for a misleading reason.
        QVERIFY(QFileInfo::exists(path + u"-journal"_s));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (file == u"unreadable"_s) {
        // The file can still be seen in its folder, so this is a different failure from a missing
        // file.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    } else if (file == u"closed folder"_s || file == u"read-only WAL"_s) {
        // The journal mode is recorded in the database file itself, so it still holds for the next
        // connection, after the move.
        if (file == u"read-only WAL"_s)
            fixture.run(path, u"PRAGMA journal_mode = WAL"_s);
        QVERIFY(QDir().mkdir(fixture.path(u"folder"_s)));
        const QString inFolder = fixture.path(u"folder/c.sqlite"_s);
        QVERIFY(QFile::rename(path, inFolder));
        // The message has to name the file where it is now, so path follows the move.
        path = inFolder;
        // The log's files go when the last connection closes; a reader would have to make them.
        QVERIFY(!QFileInfo::exists(path + u"-shm"_s));
        // The file's own permissions are set before those of the folder, because a folder that
        // cannot be entered would keep this call from reaching the file.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        // With read and enter permission only, the file can be reached but no -shm file can be
        // made beside it; with none at all, not even the file can be reached.
        QVERIFY(QFile::setPermissions(fixture.path(u"folder"_s),
                                      file == u"closed folder"_s
                                          ? QFile::Permissions()
                                          : QFile::ReadOwner | QFile::ExeOwner));
    }
    // (Held to the permission bits even as root, as every other user is.)
    const testing::PermissionsHeld permissionsHeld;
    // Gives the folder its permissions back however the test ends, a failed check included, and
    // before the fixture is destroyed, as objects go in reverse order of their declaration. In the
    // cases without such a folder the call merely fails.
    const auto reopenFolder = qScopeGuard([&] {
        QFile::setPermissions(fixture.path(u"folder"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    try {
        open(fixture, path);
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        // Only the first two lines are compared, so more detail may follow them. value() gives an
        // empty string for a line that is absent, which then shows up as a plain mismatch.
        const QStringList lines = error.message().split(u"\r\n"_s);
        QCOMPARE(lines.value(0), headline);
        QCOMPARE(lines.value(1), u"File: %1"_s.arg(path));
    }
    // Ends the shell that still holds the lock; where none was started, or it is dead already,
    // this does nothing.
    shell.kill();
    shell.waitForFinished();
}

void tst_SqliteDatabase::shouldNumberRowsOnlyInSmallFiles()
{
    testing::Fixture fixture;
    auto small = open(fixture, fixture.createCountries(u"small.sqlite"_s, {u"'A', 'a', 1, 1"_s}));
    auto table = small->openTable(u"country"_s);
    table->setSelectedColumns({u"Name"_s});
    QVERIFY(table->numbersRowsCheaply());
    // B is not in the table, which holds only A. The number is the one a row with that key would
    // have: one row before it, so 2.
    QCOMPARE(table->rowNumber({u"B"_s}), 2);
    QCOMPARE(table->recordAt(1)->key(), engine::Key{u"A"_s});
    // A number past the last row gives no record instead of an error.
    QVERIFY(!table->recordAt(2));

    // A file past 16 MiB is not counted through for a row number.
    const QString large = fixture.createDatabase(
        u"large.sqlite"_s, {testing::countrySchema(), u"CREATE TABLE filler (b BLOB)"_s,
                            u"INSERT INTO filler VALUES (zeroblob(17 * 1024 * 1024))"_s});
    // Lets go of the table before open() replaces the engine it was opened through.
    table.reset();
    QVERIFY(!open(fixture, large)->openTable(u"country"_s)->numbersRowsCheaply());
}

QTEST_GUILESS_MAIN(tst_SqliteDatabase)
#include "tst_sqlitedatabase.moc"
