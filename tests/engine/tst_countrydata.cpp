// The country table built into the program, as every new default database receives it.

#include "engine/countrytable.h"
#include "engine/csv.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counted by characters(), so an accented letter stored as one code point counts once, however
// many bytes it takes in UTF-8.
constexpr qsizetype MaxTextLength = 24;

// Rows for which the source names no capital.
const QSet<QString> RowsWithoutCapital = {u"Antarctica"_s, u"Bouvet Island"_s,
                                          u"Heard & McDonald Islands"_s, u"Macao"_s,
                                          u"U.S. Minor Outlying Is."_s};

// Counts code points. QString::size() counts UTF-16 units instead, of which a character beyond
// U+FFFF takes two.
qsizetype characters(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

class tst_CountryData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests, which then only read the rows it leaves in m_rows. If it fails,
    // Qt Test runs none of them.
    void initTestCase();
    void shouldHaveOneRowPerCountryUnderTheHeader();
    void shouldHaveUniqueNamesAndCapitalsOfAtMost24Characters();
    void shouldHaveFiguresThatParse();
    void shouldSumToTheWorldsPopulationAndArea();
    void shouldNameCapitalsInEnglish_data();
    void shouldNameCapitalsInEnglish();
    void shouldGiveScriptsTheTableTheProgramMakes();

private:
    // The fields of a row are, in order, name, capital, area and population; the tests reach them
    // by these positions.
    QList<QStringList> m_rows; // without the header
    QStringList m_header;
};

void tst_CountryData::initTestCase()
{
    QFile file(u":/countrysum/countries.csv"_s);
    QVERIFY2(file.open(QIODevice::ReadOnly), "the country table is built into the engine");
    const QByteArray bytes = file.readAll();
    // The last row must be a finished line, so a table cut off in the middle of one is noticed.
    QVERIFY(bytes.endsWith('\n'));
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8() does not fail on bad bytes but puts U+FFFD in their place, so finding none means
    // the bytes were good.
    QVERIFY2(!text.contains(QChar::ReplacementCharacter), "the table is valid UTF-8");
    m_rows = engine::parseCsv(text);
    // takeFirst() must not be called on an empty list, so this check has to come before it.
    QVERIFY(!m_rows.isEmpty());
    m_header = m_rows.takeFirst();
}

void tst_CountryData::shouldHaveOneRowPerCountryUnderTheHeader()
{
    QCOMPARE(m_header, engine::countryColumnNames());
    // The 193 UN member states and 2 observer states, and territories besides.
    QVERIFY2(m_rows.size() >= 195 && m_rows.size() <= 260,
             qPrintable(QString::number(m_rows.size())));
    // Starts empty, which sorts before any name, so the first row passes. The strict comparison
    // below refuses a name that repeats as well as one out of order.
    QByteArray previous;
    for (const QStringList &row : std::as_const(m_rows)) {
        QVERIFY2(row.size() == 4, qPrintable(row.join(u',')));
        // Sorted by name in byte order of the UTF-8 text.
        const QByteArray name = row.at(0).toUtf8();
        QVERIFY2(previous < name, name.constData());
        previous = name;
    }
}

void tst_CountryData::shouldHaveUniqueNamesAndCapitalsOfAtMost24Characters()
{
    QSet<QString> names;
    QSet<QString> withoutCapital;
    for (const QStringList &row : std::as_const(m_rows)) {
        const QString &name = row.at(0);
        const QString &capital = row.at(1);
        QVERIFY2(!name.isEmpty() && name == name.trimmed(), qPrintable(row.join(u',')));
        QVERIFY2(characters(name) <= MaxTextLength, qPrintable(name));
        // Stricter than the sort test, which would let two names pass that differ only in case.
        QVERIFY2(!names.contains(name.toLower()), qPrintable(u"twice: "_s + name));
        names.insert(name.toLower());

        QVERIFY2(capital == capital.trimmed(), qPrintable(row.join(u',')));
        QVERIFY2(characters(capital) <= MaxTextLength, qPrintable(capital));
        if (capital.isEmpty())
            withoutCapital.insert(name);
    }
    // Compares both ways: a capital that goes missing fails, and so does one filled in for a
    // listed name until the list is changed.
    QCOMPARE(withoutCapital, RowsWithoutCapital);
}

void tst_CountryData::shouldHaveFiguresThatParse()
{
    for (const QStringList &row : std::as_const(m_rows)) {
        bool ok = false;
        const double area = row.at(2).toDouble(&ok);
        QVERIFY2(ok && std::isfinite(area) && area >= 0, qPrintable(row.join(u',')));
        // toLongLong() refuses a fraction or an exponent, so populations have to be written as
        // whole numbers.
        const qlonglong population = row.at(3).toLongLong(&ok);
        QVERIFY2(ok && population >= 0, qPrintable(row.join(u',')));
    }
}

void tst_CountryData::shouldSumToTheWorldsPopulationAndArea()
{
    // Figures that do not parse would count as 0 here; shouldHaveFiguresThatParse() is what
    // reports them.
    double area = 0;
    qlonglong population = 0;
    for (const QStringList &row : std::as_const(m_rows)) {
        area += row.at(2).toDouble();
        population += row.at(3).toLongLong();
    }
    // Over 7 billion since 2011, and not yet 8.5 billion.
    QVERIFY2(population > 7'000'000'000 && population < 8'500'000'000,
             qPrintable(QString::number(population)));
    // The Earth's land, about 149 million km² with Antarctica, give or take inland water.
    QVERIFY2(area > 140e6 && area < 160e6, qPrintable(QString::number(area, 'f', 0)));
}

void tst_CountryData::shouldNameCapitalsInEnglish_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("capital");

    QTest::newRow("Algeria, not Alger") << u"Algeria"_s << u"Algiers"_s;
    QTest::newRow("Austria, not Wien") << u"Austria"_s << u"Vienna"_s;
    QTest::newRow("Bahrain, not al-Manama") << u"Bahrain"_s << u"Manama"_s;
    QTest::newRow("Czechia, not Praha") << u"Czechia"_s << u"Prague"_s;
    QTest::newRow("Greece, not Athenai") << u"Greece"_s << u"Athens"_s;
    QTest::newRow("Italy, not Roma") << u"Italy"_s << u"Rome"_s;
    QTest::newRow("Mexico, not Ciudad de México") << u"Mexico"_s << u"Mexico City"_s;
    QTest::newRow("Poland, not Warszawa") << u"Poland"_s << u"Warsaw"_s;
    QTest::newRow("Portugal, not Lisboa") << u"Portugal"_s << u"Lisbon"_s;
    QTest::newRow("unchanged: Denmark") << u"Denmark"_s << u"Copenhagen"_s;
}

void tst_CountryData::shouldNameCapitalsInEnglish()
{
    QFETCH(QString, country);
    QFETCH(QString, capital);
    const auto row = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                  [&](const QStringList &r) { return r.at(0) == country; });
    // A country that is not found leaves the end iterator, which must not be dereferenced below.
    QVERIFY2(row != m_rows.cend(), qPrintable(country));
    QCOMPARE(row->at(1), capital);
}

void tst_CountryData::shouldGiveScriptsTheTableTheProgramMakes()
{
    QFile file(QStringLiteral(COUNTRY_TABLE_SQL));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList statements;
    // Each line left after dropping empty lines and comments counts as one statement, so the
    // script must keep the whole CREATE statement on a single line, closed by a semicolon, to
    // match.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u"--"_s))
            statements.append(line);
    }
    QCOMPARE(statements, QStringList{engine::countryTableStatement() + u';'});
}

QTEST_GUILESS_MAIN(tst_CountryData)
#include "tst_countrydata.moc"
