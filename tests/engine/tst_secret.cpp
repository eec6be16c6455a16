#include "engine/secret.h"

#include <QFile>
#include <QTest>

#include <sys/prctl.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The flags the kernel shows for the mapping that holds the address ("rd wr mr dd ...").
QByteArray mappingFlags(const void *address)
{
    QFile smaps(u"/proc/self/smaps"_s);
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        // A mapping's line begins with its range ("7f12a000-7f12b000 rw-p ..."), the lines
        // about it with a name and a colon.
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.left(space).endsWith(':')) {
            bool ok = false;
            const quintptr from = line.left(dash).toULongLong(&ok, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok, 16);
            inside = ok && from <= at && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).trimmed();
        }
    }
    return {};
}

} // namespace

class tst_Secret : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldHoldTheTextAsUtf8_data();
    void shouldHoldTheTextAsUtf8();
    void shouldKeepItsMemoryOutOfCoreDumps();
};

void tst_Secret::shouldHoldTheTextAsUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII") << u"s3cret"_s << "s3cret"_ba;
    QTest::newRow("two and three bytes") << u"pä€"_s << "p\xc3\xa4\xe2\x82\xac"_ba;
    QTest::newRow("beyond the first plane") << u"\U0001F600"_s << "\xf0\x9f\x98\x80"_ba;
    QTest::newRow("half of a pair alone") << (u"a"_s + QChar(char16_t(0xd83d)) + u"b"_s)
                                          << "a\xef\xbf\xbd"
                                             "b"_ba;
}

void tst_Secret::shouldHoldTheTextAsUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    const engine::Secret secret(text);
    QCOMPARE(QByteArray(secret.constData(), qsizetype(secret.size())), utf8);
    QCOMPARE(secret.constData()[secret.size()], '\0');
    QCOMPARE(secret.isEmpty(), utf8.isEmpty());
}

void tst_Secret::shouldKeepItsMemoryOutOfCoreDumps()
{
    // Given a secret
    engine::Secret secret(u"s3cret"_s);

    // Then the kernel leaves its memory out of a core dump ("dd"), locked where it could be
    const QByteArray flags = mappingFlags(secret.constData());
    QVERIFY2(flags.split(' ').contains("dd"), flags.constData());
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer answers mlock() without locking anything)
    QCOMPARE(flags.split(' ').contains("lo"), secret.isLocked());
#endif
    // and the process is not dumpable while it is held
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 0);

    // And once moved, the secret is where it went, and the one it left is empty
    const char *kept = secret.constData();
    engine::Secret moved = std::move(secret);
    QCOMPARE(moved.constData(), kept);
    QVERIFY(secret.isEmpty());
    QCOMPARE(secret.constData(), "");

    // And once no secret is held, the process is dumpable again
    moved.clear();
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);
}

QTEST_GUILESS_MAIN(tst_Secret)
#include "tst_secret.moc"
