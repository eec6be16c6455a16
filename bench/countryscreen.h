#pragma once

// The country table's components as the main window declares them, without the window, and
// the helpers the benchmarks share around them.

#include "benchdata.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>

#include <cstdint>

namespace bench {

// The rows of one screenful of the grid.
constexpr int ScreenRows = 25;

// Points the engine at the generated table of that size, generating it first when needed.
inline void useCountryTable(std::int64_t rows)
{
    const std::filesystem::path aliases = aliasFileFor(countryTable(rows));
    qputenv("DBENGINE_CONFIG", QByteArray::fromStdString(aliases.string()));
}

// TablePays with its four fields and its data source, and a data link that stands in for the
// grid and asks for one screenful of rows.
class CountryScreen
{
public:
    CountryScreen()
    {
        using namespace Qt::Literals::StringLiterals;
        m_table.setObjectName(u"TablePays"_s);
        m_table.setDatabaseName(u"DBDEMOS"_s);
        m_table.setTableName(u"country.db"_s);
        addField(m_name, u"TablePaysName"_s, u"Name"_s);
        addField(m_capital, u"TablePaysCapital"_s, u"Capital"_s);
        addField(m_area, u"TablePaysArea"_s, u"Area"_s);
        addField(m_population, u"TablePaysPopulation"_s, u"Population"_s);
        m_name.setSize(24);
        m_capital.setSize(24);
        m_source.setObjectName(u"DataSourcePays"_s);
        m_source.setDataSet(&m_table);
        m_link.setDataSource(&m_source);
        m_link.setBufferCount(ScreenRows);
    }

    db::TTable &table() { return m_table; }
    const db::TFloatField &area() const { return m_area; }
    const db::TFloatField &population() const { return m_population; }

private:
    void addField(db::TField &field, const QString &name, const QString &fieldName)
    {
        field.setObjectName(name);
        field.setFieldName(fieldName);
        field.setDataSet(&m_table);
    }

    db::TTable m_table;
    db::TStringField m_name;
    db::TStringField m_capital;
    db::TFloatField m_area;
    db::TFloatField m_population;
    db::TDataSource m_source;
    db::TDataLink m_link;
};

// Counts the paintings of a widget it filters the events of.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace bench
