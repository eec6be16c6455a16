#pragma once

#include "engine/driver.h"

namespace engine {

// The PostgreSQL driver: an alias with DRIVER = POSTGRES, DATABASE and optionally HOST, PORT,
// USER NAME, SSLMODE and TIMEOUT. Tables are those of the connection's current schema and
// need a primary key, which orders them. A table the user may not change opens read-only.
class PostgresDatabase : public Driver
{
public:
    // Connects to the server of an alias. Throws EngineError with the server's message when
    // it refuses (wrong password, unknown database) or cannot be reached.
    static std::unique_ptr<Database> open(const Alias &alias, const Login &login);

protected:
    TableCatalog catalog(const QString &stem, const QString &openedAs) override;
    std::function<bool()> cheapNumbering(const TableCatalog &table) const override;

private:
    explicit PostgresDatabase(std::shared_ptr<SqlConnection> connection);
};

} // namespace engine
