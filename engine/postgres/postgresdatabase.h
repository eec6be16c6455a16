#pragma once

#include "aliasconfig.h"
#include "database.h"
#include "sqltable.h"

namespace engine {

// The user name and password a server is logged in with; neither is ever written anywhere.
struct Login
{
    QString userName;
    QString password;
};

// The PostgreSQL driver: an alias with DRIVER = POSTGRES, HOST, PORT, DATABASE and optionally
// USER NAME and SSLMODE. Tables are those of the connection's current schema and need a
// primary key, which orders them. A table the user may not change opens read-only.
class PostgresDatabase : public Database
{
public:
    // Connects to the server of an alias. Throws EngineError with the server's message when
    // it refuses (wrong password, unknown database) or cannot be reached.
    static std::unique_ptr<PostgresDatabase> open(const Alias &alias, const Login &login);

    std::unique_ptr<Table> openTable(const QString &name) override;
    std::unique_ptr<Table> openQuery(const QString &statement) override;
    bool isReadOnly() const override { return false; }

private:
    explicit PostgresDatabase(std::shared_ptr<SqlConnection> connection);
    QSqlQuery run(const QString &sql, const QVariantList &values, const QString &table);

    std::shared_ptr<SqlConnection> m_connection;
};

} // namespace engine
