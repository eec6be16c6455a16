/*
 * Checks the text an EngineError composes from its code, its context entries and a start-up flag.
 * Every data row pairs a constructed error with the exact message expected, and the test compares
 * both message() and what() with it. The rows go from a plain headline, through added, repeated
 * and blank entries, to the hexadecimal fallback and the start-up wording.
 */
#include "engine/engineerror.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using engine::EngineError;
using engine::ErrorEntry;

Q_DECLARE_METATYPE(engine::EngineError)

class tst_EngineError : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldComposeMessage_data();
    void shouldComposeMessage();
};

void tst_EngineError::shouldComposeMessage_data()
{
    QTest::addColumn<EngineError>("error");
    QTest::addColumn<QString>("message");

    QTest::newRow("code text alone")
        << EngineError(engine::TableNotFound) << u"Table does not exist"_s;
    QTest::newRow("context lines follow the code text")
        << EngineError(engine::TableNotFound, {{engine::TableNotFound, {}, u"Table: country"_s},
                                               {engine::TableNotFound, {}, u"File: /x.db"_s}})
        << u"Table does not exist\r\nTable: country\r\nFile: /x.db"_s;
    // The first text is trimmed to "disk I/O error"; the second equals it once case is ignored,
    // and the third equals the headline, so one line is left below "Cannot read the table".
    QTest::newRow("repeats ignoring case and blanks are dropped")
        << EngineError(engine::CannotReadTable,
                       {{engine::CannotReadTable, u"11"_s, u"  disk I/O error \n"_s},
                        {engine::CannotReadTable, u"11"_s, u"DISK I/O ERROR"_s},
                        {engine::CannotReadTable, u"11"_s, u"cannot read the TABLE"_s}})
        << u"Cannot read the table\r\ndisk I/O error"_s;
    QTest::newRow("entry without native code adds its code's text")
        << EngineError(engine::CannotOpenDatabase, {{engine::NotADatabase, {}, {}}})
        << u"Cannot open the database\r\nFile is not a database"_s;
    // 0x7777 yields no headline here, and the entry has a native code, so its own lower-case text
    // stands alone.
    QTest::newRow("server entry does not add the code's text")
        << EngineError(0x7777, {{engine::NotADatabase, u"26"_s, u"file is not a database"_s}})
        << u"file is not a database"_s;
    QTest::newRow("nothing left gives the code in hex")
        << EngineError(0xab) << u"Database engine error $00AB"_s;
    QTest::newRow("empty entries give the code in hex")
        << EngineError(0x7fe1, {{0x7fe1, {}, u"   "_s}}) << u"Database engine error $7FE1"_s;
    QTest::newRow("driver missing while starting")
        << EngineError(engine::DriverNotFound, {}, true)
        << u"An error occurred while attempting to initialize the database engine (error $2108)"_s;
    // The flag replaces the whole message: the entry's "x" is not shown, only the code.
    QTest::newRow("start-up code in upper-case hex")
        << EngineError(engine::DriverEntryMissing, {{engine::DriverEntryMissing, {}, u"x"_s}}, true)
        << u"An error occurred while attempting to initialize the database engine (error $2A06)"_s;
}

void tst_EngineError::shouldComposeMessage()
{
    QFETCH(EngineError, error);
    QFETCH(QString, message);
    QCOMPARE(error.message(), message);
    QCOMPARE(QString::fromUtf8(error.what()), message);
}

QTEST_GUILESS_MAIN(tst_EngineError)
#include "tst_engineerror.moc"
