#include "fixture.h"

#include "countrytable.h"
#include "db/field.h"
#include "db/table.h"
#include "ui/form/form.h"

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

// A form that owns the country table, as the main window does.
struct CountryForm
{
    ui::TForm form;
    db::TTable *table = new db::TTable(&form);
    db::TStringField *name = new db::TStringField(&form);
    db::TStringField *capital = new db::TStringField(&form);

    CountryForm()
    {
        table->setObjectName(u"TablePays"_s);
        table->setDatabaseName(u"DBDEMOS"_s);
        table->setTableName(u"country.db"_s);
        name->setFieldName(u"Name"_s);
        name->setDataSet(table);
        capital->setFieldName(u"Capital"_s);
        capital->setDataSet(table);
    }
};

} // namespace

// Ending the program never loses what was typed: closing the window posts a pending row,
// and stays open when that fails.
class tst_FormClose : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { COUNTRYSUM_REQUIRE_ENGINE(); }
    void shouldPostPendingRowWhenClosing();
    void shouldStayOpenWhenPendingRowCannotBePosted();
};

void tst_FormClose::shouldPostPendingRowWhenClosing()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryForm w;
    w.table->open();
    w.form.show();
    w.table->edit();
    w.capital->setText(u"Typed"_s);

    QVERIFY(w.form.close());
    QCOMPARE(fixture.countryRows(file).first(), u"A|Typed|1.5|10"_s);
}

void tst_FormClose::shouldStayOpenWhenPendingRowCannotBePosted()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryForm w;
    w.table->open();
    w.form.show();
    w.table->insert();
    w.name->setText(u"A"_s); // a key that is taken
    w.capital->setText(u"Typed"_s);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot change the table"_s));
    QVERIFY(!w.form.close());
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.table->state(), db::DataSetState::Insert);
    QCOMPARE(w.capital->displayText(), u"Typed"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);

    // Corrected, the row goes in and the window closes.
    w.name->setText(u"C"_s);
    QVERIFY(w.form.close());
    QCOMPARE(fixture.countryRows(file).last(), u"C|Typed|null|null"_s);
}

QTEST_MAIN(tst_FormClose)
#include "tst_formclose.moc"
