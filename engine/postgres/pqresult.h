#pragma once

#include "pqdriver.h"

#include <QSqlError>
#include <QVariant>

class QSqlResult;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace engine {

class PqDriver;

// A result of the driver: one statement, prepared here and run as often as asked, or run once
// as it stands.
QSqlResult *createPqResult(const PqDriver *driver);

// A statement of "?" placeholders with those values as its parameters, as the driver's results
// send it.
PqStatement pqStatement(const QString &sql, const QVariantList &values);

// A cell of a result as the driver's values give it: null of the column's type, or its value.
QVariant pqValue(const PGresult *result, int row, int field, QSql::NumericalPrecisionPolicy policy);

// The error of a statement or connection: the result's message and code when it has one, else
// the connection's message.
QSqlError pqError(const QString &what, PGconn *connection, const PGresult *result,
                  QSqlError::ErrorType type);

} // namespace engine
