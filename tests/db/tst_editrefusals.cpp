#include "fixture.h"
#include "permissionsheld.h"

#include "countrytable.h"
#include "db/displaytext.h"
#include "db/exception.h"
#include "engine/engineerror.h"

#include <QScopeGuard>

#include <cstdio>

using namespace testing;

// What a change that cannot be stored meets: the engine, another user, a lost file or a
// read-only table refuses it, with a message saying why, and a row keeps what was typed.
class tst_EditRefusals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        COUNTRYSUM_REQUIRE_ENGINE();
        db::readDecimalSeparator(QLocale::c());
    }
    void shouldKeepRowAsTypedWhenEngineRefuses_data();
    void shouldKeepRowAsTypedWhenEngineRefuses();
    void shouldKeepRowAsTypedWhileDatabaseIsLocked();
    void shouldRefuseRowChangedElsewhere_data();
    void shouldRefuseRowChangedElsewhere();
    void shouldDeleteRowGoneElsewhereAsDone_data();
    void shouldDeleteRowGoneElsewhereAsDone();
    void shouldSayChangeRefusedWhenRowStaysAsRead_data();
    void shouldSayChangeRefusedWhenRowStaysAsRead();
    void shouldSayFileWasDeletedOrReplaced_data();
    void shouldSayFileWasDeletedOrReplaced();
    void shouldRefuseChangesOnReadOnlyTable();
    void shouldKeepChangeRefusedByReadOnlyServer_data();
    void shouldKeepChangeRefusedByReadOnlyServer();
};

void tst_EditRefusals::shouldKeepRowAsTypedWhenEngineRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("code"); // the engine's code of the refusal; 0 for one of the field's
    QTest::addColumn<QString>("message");

    // The engine's own words come first, the database's after them.
    const QString cannotChange = u"Cannot change the table\r\nTable: country\r\n"_s;
    QTest::newRow("duplicate key")
        << u"A"_s << u"3"_s << int(engine::CannotChangeTable) << cannotChange;
    QTest::newRow("missing key") << QString() << u"3"_s << int(engine::CannotChangeTable)
                                 << cannotChange;
    QTest::newRow("text that is not a number")
        << u"C"_s << u"12a"_s << 0
        << u"'12a' is not a valid floating point value for field 'Area'"_s;
}

void tst_EditRefusals::shouldKeepRowAsTypedWhenEngineRefuses()
{
    QFETCH(QString, name);
    QFETCH(QString, area);
    QFETCH(int, code);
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
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(int(error.errorCode()), code);
        QCOMPARE(error.message().left(message.size()), message);
        // and the database's own words follow
        QVERIFY2(error.message().size() > message.size(), qPrintable(error.message()));
    } catch (const db::Exception &error) {
        QCOMPARE(code, 0);
        QCOMPARE(error.message().left(message.size()), message);
    }
    QCOMPARE(country.table->state(), db::DataSetState::Insert);
    QCOMPARE(country.name->displayText(), name);
    QCOMPARE(country.capital->displayText(), u"New"_s);
    QCOMPARE(fixture.countryRows(file), before);
}

void tst_EditRefusals::shouldKeepRowAsTypedWhileDatabaseIsLocked()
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

void tst_EditRefusals::shouldRefuseRowChangedElsewhere_data()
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

void tst_EditRefusals::shouldRefuseRowChangedElsewhere()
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

void tst_EditRefusals::shouldDeleteRowGoneElsewhereAsDone_data()
{
    QTest::addColumn<QString>("otherChange");
    QTest::addColumn<bool>("editing");  // the row is being edited here when it is deleted
    QTest::addColumn<QString>("error"); // empty when the delete is done
    QTest::addColumn<QString>("shown"); // the rows held afterwards, the current one in brackets
    const QString changed =
        u"The row was changed or deleted by another user since it was read\r\nTable: country"_s;

    QTest::newRow("deleted elsewhere: done, and the row goes")
        << u"DELETE FROM country WHERE Name = 'A'"_s << false << QString() << u"[B] C"_s;
    QTest::newRow("deleted elsewhere while edited here: done, and the row goes")
        << u"DELETE FROM country WHERE Name = 'A'"_s << true << QString() << u"[B] C"_s;
    QTest::newRow("changed elsewhere: refused, and the row stays")
        << u"UPDATE country SET Population = 11 WHERE Name = 'A'"_s << false << changed
        << u"[A] B C"_s;
    QTest::newRow("deleted and made again elsewhere: refused as changed")
        << u"DELETE FROM country WHERE Name = 'A'; INSERT INTO country VALUES ('A', 'New', 1, 1)"_s
        << false << changed << u"[A] B C"_s;
}

void tst_EditRefusals::shouldDeleteRowGoneElsewhereAsDone()
{
    QFETCH(QString, otherChange);
    QFETCH(bool, editing);
    QFETCH(QString, error);
    QFETCH(QString, shown);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABC"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();

    // Given the first row read here, then changed or deleted by another user
    if (editing) {
        country.table->edit();
        country.capital->setText(u"Mine"_s);
    }
    for (const QString &statement : otherChange.split(u"; "_s))
        fixture.run(file, statement);
    const QStringList theirs = fixture.countryRows(file);

    // When it is deleted here
    QString message;
    try {
        country.table->deleteRecord();
    } catch (const db::EDBEngineError &refusal) {
        message = refusal.message();
    }

    // Then a row already gone is simply gone, and one changed is refused and kept on screen
    QCOMPARE(message, error);
    QCOMPARE(link.shown(), shown);
    QCOMPARE(fixture.countryRows(file), theirs);
    if (error.isEmpty())
        QCOMPARE(country.table->state(), db::DataSetState::Browse);
}

void tst_EditRefusals::shouldSayChangeRefusedWhenRowStaysAsRead_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("update") << u"update"_s;
    QTest::newRow("delete") << u"delete"_s;
}

void tst_EditRefusals::shouldSayChangeRefusedWhenRowStaysAsRead()
{
    QFETCH(QString, action);
    // Given a table whose rows the database keeps from changes without an error: a policy of
    // row-level security on a server (for a user it applies to), triggers that ignore the
    // change in a file. (MariaDB has neither: its triggers can only refuse with an error.)
    struct Keeping
    {
        QStringList onServer; // run where the databases are made
        QStringList inDatabase;
        QString user; // the user the alias logs in as, when not the test's own
    };
    const QHash<QString, Keeping> keeping{
        {u"POSTGRES"_s,
         {{u"DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'countrysum_policy')"
           " THEN CREATE ROLE countrysum_policy LOGIN; END IF; END $$"_s},
          {u"GRANT SELECT, INSERT, UPDATE, DELETE ON country TO countrysum_policy"_s,
           u"ALTER TABLE country ENABLE ROW LEVEL SECURITY"_s,
           u"CREATE POLICY reading ON country FOR SELECT USING (true)"_s,
           u"CREATE POLICY changing ON country FOR UPDATE USING (Name <> 'A')"_s,
           u"CREATE POLICY deleting ON country FOR DELETE USING (Name <> 'A')"_s},
          u"countrysum_policy"_s}},
        {u"SQLITE"_s,
         {{},
          {u"CREATE TRIGGER keep BEFORE UPDATE ON country WHEN old.Name = 'A'"
           " BEGIN SELECT RAISE(IGNORE); END"_s,
           u"CREATE TRIGGER keepAlways BEFORE DELETE ON country"
           " WHEN old.Name = 'A' BEGIN SELECT RAISE(IGNORE); END"_s},
          {}}},
    };
    Fixture fixture;
    const auto kept = keeping.constFind(fixture.engine().driver());
    if (kept == keeping.constEnd())
        QSKIP("the engine keeps no row from a change without an error");
    const QString file = fixture.createCountries(u"kept.sqlite"_s, letterRows(u"AB"_s));
    for (const QString &statement : kept->onServer)
        fixture.run(fixture.adminDatabase(), statement);
    for (const QString &statement : kept->inDatabase)
        fixture.run(file, statement);
    if (!kept->user.isEmpty())
        fixture.logInAs(kept->user);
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

void tst_EditRefusals::shouldSayFileWasDeletedOrReplaced_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("headline");
    const QString gone =
        u"The database file was deleted or replaced while the program was running"_s;
    for (const QString &journal : {u"DELETE"_s, u"WAL"_s}) {
        QTest::addRow("%s journal, file deleted", qPrintable(journal))
            << journal << u"deleted"_s << gone;
        QTest::addRow("%s journal, file replaced", qPrintable(journal))
            << journal << u"replaced"_s << gone;
        QTest::addRow("%s journal, folder closed", qPrintable(journal))
            << journal << u"folder closed"_s
            << u"A folder on the path of the database file cannot be entered"_s;
    }
}

void tst_EditRefusals::shouldSayFileWasDeletedOrReplaced()
{
    COUNTRYSUM_SQLITE_ONLY();
    QFETCH(QString, journal);
    QFETCH(QString, change);
    QFETCH(QString, headline);
    // Given a row being edited in a file.
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    fixture.run(file, u"PRAGMA journal_mode = %1"_s.arg(journal));
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Mine"_s);

    // When the file is deleted, or another file is renamed over it, or its folder is set to
    // let no one in (which holds even root while its permissions are held).
    const QString folder = QFileInfo(file).absolutePath();
    std::optional<PermissionsHeld> permissionsHeld;
    if (change == u"replaced"_s) {
        const QString other = fixture.createCountries(u"other.sqlite"_s, letterRows(u"XY"_s));
        QVERIFY(::rename(QFile::encodeName(other).constData(),
                         QFile::encodeName(file).constData()) == 0);
    } else if (change == u"deleted"_s) {
        QVERIFY(QFile::remove(file));
    } else {
        permissionsHeld.emplace();
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions()));
    }

    // Then posting says so, at every attempt, and the row stays as typed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            country.table->post();
            QFAIL("no error");
        } catch (const db::EDBEngineError &error) {
            QCOMPARE(error.message().split(u"\r\n"_s).mid(0, 2),
                     (QStringList{headline, u"File: %1"_s.arg(file)}));
        }
        QCOMPARE(country.table->state(), db::DataSetState::Edit);
        QCOMPARE(country.capital->displayText(), u"Mine"_s);
    }
    // And the file at that path is left as the other program left it.
    if (change == u"replaced"_s) {
        QCOMPARE(fixture.countryRows(file).first(), u"X|Town X|1.5|10"_s);
    } else if (change == u"deleted"_s) {
        QVERIFY(!QFileInfo::exists(file));
    } else {
        // (Once the folder lets the user in again, the row is written.)
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        country.table->post();
        QCOMPARE(fixture.countryRows(file).first(), u"A|Mine|1.5|10"_s);
    }
}

void tst_EditRefusals::shouldRefuseChangesOnReadOnlyTable()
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

void tst_EditRefusals::shouldKeepChangeRefusedByReadOnlyServer_data()
{
    QTest::addColumn<QString>("action");
    const QByteArray engine = currentEngine().titleText();
    for (const char *action : {"update", "insert", "delete"})
        QTest::addRow("%s: %s", engine.constData(), action) << QString::fromLatin1(action);
}

void tst_EditRefusals::shouldKeepChangeRefusedByReadOnlyServer()
{
    QFETCH(QString, action);
    if (!currentEngine().isServer())
        QSKIP("concerns a server");
    // Given a server that takes no changes from the alias's user, as the engine's row makes it
    // (a database whose sessions are read-only, a server in read-only mode for a user without
    // the right to write there anyway)
    Fixture fixture;
    const QString database = fixture.createCountries(u"kept"_s, letterRows(u"AB"_s));
    const auto statements = [&](const QString &key) {
        const QString text = fixture.engine().statement(key, database);
        return text.isEmpty() ? QStringList() : text.split(u" | "_s);
    };
    for (const QString &statement : statements(u"read only"_s))
        fixture.run(fixture.adminDatabase(), statement);
    const auto writable = qScopeGuard([&] {
        for (const QString &statement : statements(u"read write"_s))
            fixture.run(fixture.adminDatabase(), statement);
    });
    const QString user = fixture.engine().value(u"read only user"_s);
    if (!user.isEmpty())
        fixture.logInAs(user);
    fixture.aliasTo(database);
    CountryTable country;
    country.table->open();
    const QStringList before = fixture.countryRows(database);

    // When a row is changed, added or deleted
    try {
        if (action == u"update"_s) {
            country.table->edit();
            country.capital->setText(u"Mine"_s);
            country.table->post();
        } else if (action == u"insert"_s) {
            country.table->insert();
            country.name->setText(u"C"_s);
            country.capital->setText(u"Mine"_s);
            country.table->post();
        } else {
            country.table->deleteRecord();
        }
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        // Then the program says in its own words that the server takes no changes, and that the
        // change is kept
        QCOMPARE(int(error.errorCode()), int(engine::ServerTakesNoChanges));
        const QStringList lines = error.message().split(u"\r\n"_s);
        QCOMPARE(lines.value(0), engine::errorCodeText(engine::ServerTakesNoChanges));
        QVERIFY2(lines.value(1).startsWith(u"The change is kept here: post it again once the"
                                           " alias reaches"_s),
                 qPrintable(error.message()));
    }
    // and the row stays as typed, the database as it was
    if (action != u"delete"_s) {
        QCOMPARE(country.table->state(),
                 action == u"update"_s ? db::DataSetState::Edit : db::DataSetState::Insert);
        QCOMPARE(country.capital->displayText(), u"Mine"_s);
    } else {
        QCOMPARE(country.name->displayText(), u"A"_s);
    }
    QCOMPARE(fixture.countryRows(database), before);
}

QTEST_GUILESS_MAIN(tst_EditRefusals)
#include "tst_editrefusals.moc"
