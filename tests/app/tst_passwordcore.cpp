// The real program logged in to the test server with a password typed at its login, looked
// at in a core of it (gdb's gcore): no copy of the password, whole or in part, is left.

#include "fixture.h"
#include "programsession.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

// The centre of Calculate in the window at 120 ppi.
const QStringList CalculateCentre = {u"207"_s, u"561"_s};

// The shortest part of the password that counts as a copy: a block that malloc gave back keeps
// all of a string but its first bytes.
constexpr qsizetype Window = 12;

// A password of 48 letters and digits, new to each run, that nothing else in the program holds.
QString distinctivePassword()
{
    const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s;
    QString password;
    for (int i = 0; i < 48; ++i)
        password.append(alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return password;
}

// Where the core holds the password or any Window characters of it, in UTF-8 and in UTF-16:
// "UTF-16 at 0x1a2b0 (from character 3)", once for each copy; nothing when it holds none.
QStringList copiesIn(const QString &corePath, const QString &password)
{
    QFile core(corePath);
    if (!core.open(QIODevice::ReadOnly))
        return {u"no core at %1"_s.arg(corePath)};
    const uchar *data = core.map(0, core.size());
    if (!data)
        return {u"the core cannot be read"_s};
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the core's UTF-16 is little-endian");
    const QByteArray utf16(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    QStringList found;
    for (const auto &[encoding, bytes, width] :
         {std::tuple{u"UTF-8"_s, password.toUtf8(), 1}, std::tuple{u"UTF-16"_s, utf16, 2}}) {
        QSet<qsizetype> copies;
        for (qsizetype start = 0; start + Window <= password.size(); ++start) {
            const QByteArray part = bytes.mid(start * width, Window * width);
            for (qsizetype from = 0; from + part.size() <= core.size();) {
                const void *hit = ::memmem(data + from, size_t(core.size() - from),
                                           part.constData(), size_t(part.size()));
                if (!hit)
                    break;
                const qsizetype at = static_cast<const uchar *>(hit) - data;
                if (!copies.contains(at - start * width)) {
                    copies.insert(at - start * width);
                    found.append(
                        u"%1 at 0x%2 (from character %3)"_s.arg(encoding).arg(at, 0, 16).arg(
                            start));
                }
                from = at + 1;
            }
        }
    }
    return found;
}

// The number of sessions that the login role has on the server.
int loginSessions(const Fixture &fixture)
{
    return fixture
        .firstColumn(u"postgres"_s,
                     u"SELECT count(*) FROM pg_stat_activity WHERE usename = 'countrysum_login'"_s)
        .value(0)
        .toInt();
}

} // namespace

class tst_PasswordCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shouldLeaveNoCopyOfThePasswordInACore_data();
    void shouldLeaveNoCopyOfThePasswordInACore();
};

void tst_PasswordCore::initTestCase()
{
#ifdef __SANITIZE_ADDRESS__
    // A core of a program built with AddressSanitizer holds its shadow of the whole address
    // space: terabytes, tens of gigabytes of them written.
    QSKIP("not under AddressSanitizer");
#endif
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s, u"gcore"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is needed (tools/test.sh installs it)"_s));
    if (postgresSettings().isEmpty())
        QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");
}

void tst_PasswordCore::shouldLeaveNoCopyOfThePasswordInACore_data()
{
    QTest::addColumn<bool>("connectAnew");
    QTest::newRow("after the login") << false;
    QTest::newRow("after connecting anew") << true;
}

void tst_PasswordCore::shouldLeaveNoCopyOfThePasswordInACore()
{
    QFETCH(bool, connectAnew);
    // Given the login role with a long password of its own, and an alias that names it
    Fixture fixture(testEngine(u"postgres"_s));
    const QString database =
        fixture.createCountries(u"countries"_s, {u"'Afghanistan', 'Kabul', 652090, 37172386"_s,
                                                 u"'Albania', 'Tirana', 28748, 2866376"_s});
    const QString password = distinctivePassword();
    fixture.run(u"postgres"_s, u"ALTER ROLE countrysum_login PASSWORD '%1'"_s.arg(password));
    const auto restore = qScopeGuard([&] {
        fixture.run(u"postgres"_s, u"ALTER ROLE countrysum_login PASSWORD '%1'"_s.arg(
                                       postgresSettings().value(u"password"_s)));
    });
    const auto pg = postgresSettings();
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    home.writeAliases(
        u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\nDATABASE = %3\n"
        "USER NAME = countrysum_login\n"_s.arg(pg.value(u"host"_s), pg.value(u"port"_s), database));
    QProcess program;
    program.setProcessEnvironment(home.environment(server.display()));
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    const auto end = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(StartLimitMs);
    });

    // When the password is typed at the login with the keyboard, and the window shows
    const QStringList logins = waitForWindows(server.display(), u"^Database Login$"_s);
    QCOMPARE(logins.size(), 1);
    QVERIFY(xdotool(server.display(), {u"windowfocus"_s, u"--sync"_s, logins.first()}));
    QVERIFY(xdotool(server.display(), {u"type"_s, password}));
    QVERIFY(xdotool(server.display(), {u"key"_s, u"Return"_s}));
    const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(loginSessions(fixture), 1);
    if (connectAnew) {
        // (and, where asked, the server ends the session, and Calculate connects anew with the
        // password kept for it)
        fixture.run(u"postgres"_s, u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                   " WHERE usename = 'countrysum_login'"_s);
        QTRY_COMPARE_WITH_TIMEOUT(loginSessions(fixture), 0, StartLimitMs);
        QVERIFY(
            xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, windows.first()} +
                                          CalculateCentre + QStringList{u"click"_s, u"1"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(loginSessions(fixture), 1, StartLimitMs);
    }

    // Then a core of the program holds no copy of the password, nor a part of it
    QTemporaryDir cores;
    QProcess gcore;
    gcore.start(u"gcore"_s,
                {u"-o"_s, cores.filePath(u"core"_s), QString::number(program.processId())});
    QVERIFY2(gcore.waitForFinished(4 * StartLimitMs), "gcore did not end");
    const QString corePath = cores.filePath(u"core.%1"_s.arg(program.processId()));
    QVERIFY2(gcore.exitCode() == 0 && QFile::exists(corePath),
             gcore.readAllStandardError().constData());
    const QStringList copies = copiesIn(corePath, password);
    QVERIFY2(copies.isEmpty(), qPrintable(copies.join(u"; "_s)));
}

QTEST_GUILESS_MAIN(tst_PasswordCore)
#include "tst_passwordcore.moc"
