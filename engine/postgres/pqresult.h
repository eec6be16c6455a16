#pragma once

#include <QSqlError>

class QSqlResult;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace engine {

class PqDriver;

// A result of the driver: one statement, prepared here and run as often as asked, or run once
// as it stands.
QSqlResult *createPqResult(const PqDriver *driver);

// The error of a statement or connection: the result's message and code when it has one, else
// the connection's message.
QSqlError pqError(const QString &what, PGconn *connection, const PGresult *result,
                  QSqlError::ErrorType type);

} // namespace engine
