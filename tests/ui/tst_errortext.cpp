/*
 * Checks how error texts are put together: the title taken from a path, the full stop that ends a
 * message, and the longer text that names an exception's class, module and offset. Tables of
 * literal values cover the formatting. The later tests use real addresses, a thrown database error
 * and a standard exception, and compare just the parts that stay the same from build to build.
 * Only strings are compared, so the program runs without a GUI application.
 */
#include "ui/errortext.h"

#include "db/exception.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

// The application's title and the texts of its error boxes.
class tst_ErrorText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldTakeTitleFromTheExecutableName_data();
    void shouldTakeTitleFromTheExecutableName();
    void shouldAddAFullStopToErrorBoxAfterCharactersAboveIt_data();
    void shouldAddAFullStopToErrorBoxAfterCharactersAboveIt();
    void shouldNameClassModuleAndOffsetInApplicationError_data();
    void shouldNameClassModuleAndOffsetInApplicationError();
    void shouldFindTheModuleOfAnAddress();
    void shouldLocateNoAddressInTheExecutable();
    void shouldNameWhereARaisedErrorWasRaised();
    void shouldNameTheTypeOfAForeignException();
};

void tst_ErrorText::shouldTakeTitleFromTheExecutableName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The directory is dropped, the name is cut at its first dot, the first letter becomes a
    // capital and the rest lower case. So /x/report.tool.old turns into report and then Report.
    QTest::newRow("lower case") << u"/usr/bin/countrysum"_s << u"Countrysum"_s;
    QTest::newRow("all capitals") << u"/opt/COUNTRYSUM"_s << u"Countrysum"_s;
    QTest::newRow("mixed case") << u"bin/CountrySum"_s << u"Countrysum"_s;
    QTest::newRow("cut at the first dot") << u"/x/report.tool.old"_s << u"Report"_s;
    QTest::newRow("extension") << u"Project1.exe"_s << u"Project1"_s;
    // Nothing stands before the first dot, so the title is empty.
    QTest::newRow("starts with a dot") << u"/x/.hidden"_s << QString();
    QTest::newRow("one character") << u"q"_s << u"Q"_s;
}

void tst_ErrorText::shouldTakeTitleFromTheExecutableName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(titleFromFileName(path), title);
}

void tst_ErrorText::shouldAddAFullStopToErrorBoxAfterCharactersAboveIt_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    // The last character alone decides: a full stop is added if its code is above that of the full
    // stop itself, 46. Letters, digits and the question mark (63) are above it.
    QTest::newRow("letter") << u"Table not found"_s << u"Table not found."_s;
    QTest::newRow("digit") << u"error 42"_s << u"error 42."_s;
    QTest::newRow("question mark") << u"Why?"_s << u"Why?."_s;
    // The slash, 47, is the closest code above the full stop and the hyphen, 45, the closest
    // below, so these two rows pin the limit.
    QTest::newRow("slash") << u"a/b/"_s << u"a/b/."_s;
    // Code 41 is below 46, so the message stays as it is. The quote (39), exclamation mark (33)
    // and space (32) behave alike.
    QTest::newRow("closing parenthesis") << u"(error $2108)"_s << u"(error $2108)"_s;
    QTest::newRow("quote") << u"Field 'Area'"_s << u"Field 'Area'"_s;
    QTest::newRow("exclamation mark") << u"Stop!"_s << u"Stop!"_s;
    QTest::newRow("hyphen") << u"a-"_s << u"a-"_s;
    QTest::newRow("space") << u"a "_s << u"a "_s;
    // The line feed, 10, is the character that counts here, not the letter before it.
    QTest::newRow("line break") << u"a\r\n"_s << u"a\r\n"_s;
    QTest::newRow("full stop") << u"Done."_s << u"Done."_s;
    // There is no last character to look at, and no full stop is made up.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("character beyond one byte") << u"Zürich ü"_s << u"Zürich ü."_s;
}

void tst_ErrorText::shouldAddAFullStopToErrorBoxAfterCharactersAboveIt()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(errorBoxText(message), text);
}

void tst_ErrorText::shouldNameClassModuleAndOffsetInApplicationError_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<quintptr>("offset");
    QTest::addColumn<QString>("text");
    // The offset is written as at least eight hexadecimal digits in capitals, 0x1a2b3c as
    // 001A2B3C. Unlike the error box, this text adds a full stop after the closing parenthesis.
    QTest::newRow("message without full stop")
        << u"An error occurred while attempting to initialize the database engine (error $2108)"_s
        << quintptr(0x1a2b3c)
        << u"Exception EDBEngineError in module countrysum at 001A2B3C.\r\nAn error occurred "
           "while attempting to initialize the database engine (error $2108).\r\n"_s;
    // A message that ends in a full stop does not get a second one.
    QTest::newRow("message with full stop") << u"Done."_s << quintptr(0)
                                            << u"Exception EDBEngineError in module countrysum at "
                                               "00000000.\r\nDone.\r\n"_s;
    // An empty message gets no full stop and leaves an empty line.
    QTest::newRow("empty message") << QString() << quintptr(0xff)
                                   << u"Exception EDBEngineError in module countrysum at "
                                      "000000FF.\r\n\r\n"_s;
}

void tst_ErrorText::shouldNameClassModuleAndOffsetInApplicationError()
{
    QFETCH(QString, message);
    QFETCH(quintptr, offset);
    QFETCH(QString, text);
    QCOMPARE(applicationErrorText(u"EDBEngineError"_s, {u"countrysum"_s, offset}, message), text);
}

// Its address is sure to lie in the test program itself, and static keeps the name local to this
// file.
static void functionOfThisExecutable() {}

void tst_ErrorText::shouldFindTheModuleOfAnAddress()
{
    // Given an address in this executable and one in the Qt library
    const auto own = reinterpret_cast<const void *>(&functionOfThisExecutable);
    const auto library = reinterpret_cast<const void *>(&qVersion);

    // Then each lies in its module, at an offset inside it
    const CodeLocation ownLocation = codeLocationOf(own);
    // The module is named by its file name, without the directory.
    QCOMPARE(ownLocation.moduleName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // An offset smaller than the address shows that it is counted from where the module was loaded
    // and is not the address itself.
    QVERIFY(ownLocation.offset > 0 && ownLocation.offset < quintptr(own));
    // Compares the start alone, because the library's file name goes on with version numbers.
    QVERIFY(codeLocationOf(library).moduleName.startsWith(u"libQt6Core.so"_s));
}

void tst_ErrorText::shouldLocateNoAddressInTheExecutable()
{
    // A null address belongs to no module; the answer is then the executable with offset 0.
    const CodeLocation location = codeLocationOf(nullptr);
    QCOMPARE(location.moduleName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QCOMPARE(location.offset, quintptr(0));
}

void tst_ErrorText::shouldNameWhereARaisedErrorWasRaised()
{
    try {
        // Caught below as std::exception, so the class name in the text has to come from the
        // object's actual type.
        throw db::EDatabaseError(u"TablePays: Field 'Capital' not found"_s);
    } catch (const std::exception &error) {
        const QString text = applicationErrorText(error);
        const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // The digits after "at" change with each build and are left out; the two checks cover the
        // text on either side of them.
        QVERIFY2(text.startsWith(u"Exception EDatabaseError in module %1 at "_s.arg(module)),
                 qPrintable(text));
        QVERIFY2(text.endsWith(u".\r\nTablePays: Field 'Capital' not found.\r\n"_s),
                 qPrintable(text));
    }
}

void tst_ErrorText::shouldNameTheTypeOfAForeignException()
{
    // This exception is passed on without being thrown and brings no place of its own, so the
    // offset is written as zeros. The class appears with its namespace.
    const QString text = applicationErrorText(std::runtime_error("disk full"));
    QVERIFY2(text.startsWith(u"Exception std::runtime_error in module "_s), qPrintable(text));
    QVERIFY2(text.endsWith(u" at 00000000.\r\ndisk full.\r\n"_s), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_ErrorText)
#include "tst_errortext.moc"
