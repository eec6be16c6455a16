#pragma once

// The Calculate command's two sums, as the main window's query reads them, shared by the
// benchmarks that time them against the database's own shell.

#include "db/field.h"
#include "db/query.h"
#include "db/session.h"

#include <QElapsedTimer>

#include <cstdio>

namespace bench {

// Opens the totals query once on the alias DBENGINE_CONFIG names and prints "<label>: SUM OF
// area ..., SUM OF population ..., opening ... ms". Needs a Qt application object.
inline int printSqlTotals(const char *label)
{
    using namespace Qt::Literals::StringLiterals;
    db::TQuery query;
    query.setObjectName(u"Query1"_s);
    query.setDatabaseName(u"DBDEMOS"_s);
    query.setSql({u"SELECT SUM(area), SUM(population) FROM COUNTRY"_s});
    db::TFloatField area;
    db::TFloatField population;
    area.setFieldName(u"SUM OF area"_s);
    population.setFieldName(u"SUM OF population"_s);
    area.setDataSet(&query);
    population.setDataSet(&query);
    QElapsedTimer timer;
    timer.start();
    query.open();
    const double milliseconds = timer.nsecsElapsed() / 1e6;
    std::printf("%s: SUM OF area %s, SUM OF population %s, opening %.1f ms\n", label,
                qPrintable(area.displayText()), qPrintable(population.displayText()), milliseconds);
    query.close();
    db::TSession::defaultSession().close();
    return 0;
}

} // namespace bench
