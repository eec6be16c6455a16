#include "unit1.h"

#include "ui/application.h"

#include "db/displaytext.h"
#include "db/exception.h"
#include "db/session.h"

using namespace Qt::Literals::StringLiterals;

TForm1 *Form1 = nullptr;

namespace {

// Adds the field's whole-number reading of the current row to total. A total past the 64-bit
// range would show a wrong number, so it ends the command instead.
void addWholeNumber(qint64 &total, const db::TFloatField *field)
{
    if (__builtin_add_overflow(total, field->asWholeNumber(), &total)) {
        throw db::EDatabaseError::forComponent(
            field->dataSet(),
            u"The total of field '%1' does not fit in a 64-bit whole number"_s.arg(
                field->fieldName()));
    }
}

} // namespace

void TForm1::ButtonCalculateClick(QObject *)
{
    // A pending change is posted first, so that the count, the engine's sums and the walk all
    // describe the same rows.
    TablePays->checkBrowseMode();
    // The count, the engine's sums and the walk read one state of the table, whatever other
    // users commit meanwhile; the grid shows that state until the command ends.
    db::TReadSnapshot snapshot(*TablePays->database());
    // On a server, the engine's sums travel with the count, in its round trip.
    snapshot.sendAhead(*Query1);
    // Until the walk has ended, the walk's totals shown are those of an earlier click: they
    // show as unavailable beside this click's count and sums, and stay so when the count, the
    // sums or the walk fail or are stopped.
    LabelArea->setEnabled(false);
    LabelPopulation->setEnabled(false);
    LabelNoLines->setCaption(db::wholeNumberText(TablePays->recordCount()));

    // Run afresh at every click: the sums belong to the rows the walk is about to add up.
    Query1->close();
    Query1->open();

    db::TDataSet *dataSet = DBGrid1->dataSource()->dataSet();
    qint64 area = 0;
    qint64 population = 0;
    dataSet->first();
    while (!dataSet->isEof()) {
        addWholeNumber(area, TablePaysArea);
        addWholeNumber(population, TablePaysPopulation);
        DBGrid1->dataSource()->dataSet()->next();
    }
    snapshot.check();
    LabelArea->setCaption(db::wholeNumberText(area));
    LabelPopulation->setCaption(db::wholeNumberText(population));
    LabelArea->setEnabled(true);
    LabelPopulation->setEnabled(true);
    dataSet->first();
}

void TForm1::ButtonQuitClick(QObject *)
{
    ui::Application->terminate();
}
