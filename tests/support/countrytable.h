#pragma once

// The country table as the main window declares it, and a consumer that records what the
// dataset tells it.

#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"

#include <QObject>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace testing {

// The country table as the main window declares it: four persistent fields and a source.
struct CountryTable
{
    QObject owner;
    db::TTable *table = new db::TTable(&owner);
    db::TStringField *name = new db::TStringField(&owner);
    db::TStringField *capital = new db::TStringField(&owner);
    db::TFloatField *area = new db::TFloatField(&owner);
    db::TFloatField *population = new db::TFloatField(&owner);
    db::TDataSource *source = new db::TDataSource(&owner);

    CountryTable()
    {
        table->setObjectName(u"TablePays"_s);
        table->setDatabaseName(u"DBDEMOS"_s);
        table->setTableName(u"country.db"_s);
        const std::pair<db::TField *, QString> fields[] = {{name, u"Name"_s},
                                                           {capital, u"Capital"_s},
                                                           {area, u"Area"_s},
                                                           {population, u"Population"_s}};
        for (const auto &[field, fieldName] : fields) {
            field->setFieldName(fieldName);
            field->setDataSet(table);
        }
        name->setSize(24);
        capital->setSize(24);
        source->setDataSet(table);
    }
};

// A consumer that records what it is told and the rows it would show at that moment.
class RecordingLink : public db::TDataLink
{
public:
    explicit RecordingLink(CountryTable &t, int rows) : m_table(t)
    {
        setDataSource(t.source);
        setBufferCount(rows);
    }
    void dataSetChanged() override { events.append(u"changed: "_s + shown()); }
    void dataSetScrolled(int distance) override
    {
        events.append(u"scrolled %1: "_s.arg(distance) + shown());
    }
    void activeChanged(bool active) override { events.append(active ? u"open"_s : u"closed"_s); }

    // The buffered names, the current one in brackets.
    QString shown() const
    {
        QStringList names;
        db::TDataSet *set = m_table.table;
        for (int row = 0; row < set->bufferedRowCount(); ++row) {
            const QString n = set->bufferedValue(row, m_table.name).toString();
            names.append(row == set->activeRecord() ? u"["_s + n + u"]"_s : n);
        }
        return names.join(u' ');
    }
    QStringList events;

private:
    CountryTable &m_table;
};

inline QStringList letterRows(const QString &letters)
{
    QStringList rows;
    for (const QChar c : letters)
        rows.append(u"'%1', 'Town %1', 1.5, 10"_s.arg(c));
    return rows;
}

} // namespace testing
