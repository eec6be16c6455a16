/*
 * Declares the window that totals the country table in two independent ways, so that the results
 * can be compared. A click on Calculate reopens a query for the engine's sums, then walks the
 * grid's dataset and adds up two fields row by row. The component pointers double as Qt properties
 * of the same names, which lets them be set by name through the meta-object; they start as
 * nullptr, and the handlers use them unchecked.
 */
#pragma once

#include "ui/button.h"
#include "ui/dbtext.h"
#include "ui/form/form.h"
#include "ui/grid/dbgrid.h"
#include "ui/label.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/query.h"
#include "db/table.h"

// The main window: the country grid, the results panel and the two commands. Its components
// and their settings are declared in its form description (unit1.json).
class TForm1 : public ui::TForm
{
    Q_OBJECT
    Q_PROPERTY(ui::TDBGrid *DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(db::TTable *TablePays MEMBER TablePays)
    Q_PROPERTY(db::TDataSource *DataSourcePays MEMBER DataSourcePays)
    Q_PROPERTY(ui::TButton *ButtonCalculate MEMBER ButtonCalculate)
    Q_PROPERTY(ui::TLabel *LabelNoLines MEMBER LabelNoLines)
    Q_PROPERTY(ui::TButton *ButtonQuit MEMBER ButtonQuit)
    Q_PROPERTY(db::TQuery *Query1 MEMBER Query1)
    Q_PROPERTY(ui::TDBText *DBTextSumArea MEMBER DBTextSumArea)
    Q_PROPERTY(db::TDataSource *DataSource2 MEMBER DataSource2)
    Q_PROPERTY(db::TFloatField *Query1SUMOFarea MEMBER Query1SUMOFarea)
    Q_PROPERTY(ui::TDBText *DBTextSumPopulation MEMBER DBTextSumPopulation)
    Q_PROPERTY(db::TFloatField *Query1SUMOFpopulation MEMBER Query1SUMOFpopulation)
    Q_PROPERTY(ui::TLabel *Label3 MEMBER Label3)
    Q_PROPERTY(ui::TLabel *Label4 MEMBER Label4)
    Q_PROPERTY(ui::TLabel *LabelArea MEMBER LabelArea)
    Q_PROPERTY(ui::TLabel *LabelPopulation MEMBER LabelPopulation)
    Q_PROPERTY(db::TStringField *TablePaysName MEMBER TablePaysName)
    Q_PROPERTY(db::TStringField *TablePaysCapital MEMBER TablePaysCapital)
    Q_PROPERTY(db::TFloatField *TablePaysArea MEMBER TablePaysArea)
    Q_PROPERTY(db::TFloatField *TablePaysPopulation MEMBER TablePaysPopulation)
    Q_PROPERTY(ui::TLabel *Label2 MEMBER Label2)
    Q_PROPERTY(ui::TLabel *Label1 MEMBER Label1)
public:
    using TForm::TForm;

    // The walk moves the dataset behind this grid but reads the TablePays fields, so its data
    // source must lead to TablePays.
    ui::TDBGrid *DBGrid1 = nullptr;
    db::TTable *TablePays = nullptr;
    db::TDataSource *DataSourcePays = nullptr;
    ui::TButton *ButtonCalculate = nullptr;
    // Set before the walk begins, so it already shows the new count if the walk throws.
    ui::TLabel *LabelNoLines = nullptr;
    ui::TButton *ButtonQuit = nullptr;
    // Closed and reopened at each click, because an open result would keep the sums of earlier
    // rows.
    db::TQuery *Query1 = nullptr;
    ui::TDBText *DBTextSumArea = nullptr;
    db::TDataSource *DataSource2 = nullptr;
    db::TFloatField *Query1SUMOFarea = nullptr;
    ui::TDBText *DBTextSumPopulation = nullptr;
    db::TFloatField *Query1SUMOFpopulation = nullptr;
    ui::TLabel *Label3 = nullptr;
    ui::TLabel *Label4 = nullptr;
    // Written only after the walk has finished; an overflow on the way leaves the previous total
    // showing.
    ui::TLabel *LabelArea = nullptr;
    ui::TLabel *LabelPopulation = nullptr;
    db::TStringField *TablePaysName = nullptr;
    db::TStringField *TablePaysCapital = nullptr;
    // Read as a whole number in each row before adding, so fractions never accumulate in the
    // total.
    db::TFloatField *TablePaysArea = nullptr;
    db::TFloatField *TablePaysPopulation = nullptr;
    ui::TLabel *Label2 = nullptr;
    ui::TLabel *Label1 = nullptr;

    // The Calculate command.
    Q_INVOKABLE void ButtonCalculateClick(QObject *Sender);
    // The Quit command: ends the program.
    Q_INVOKABLE void ButtonQuitClick(QObject *Sender);
};

// The main window while it exists; nullptr otherwise.
extern TForm1 *Form1;
