#pragma once

#include "engine/driver.h"

#include <memory>

namespace engine {

// The PostgreSQL driver: an alias with DRIVER = POSTGRES and optionally DATABASE, HOST, PORT
// (a list, as HOST may be), USER NAME, SSLMODE and TIMEOUT, and any other setting of the client
// library through SERVICE (a service of the service file) and CONNECTION (a connection string
// or URI); what the alias leaves out, libpq takes from the environment and the service file as
// for any libpq program. A table is found as SQL finds its name, through the schemas
// of the search path in order; it needs a primary key, which orders it, and a name without
// capitals, which SQL reaches without quotes. A table the user may not change opens
// read-only. A lock held by another session ends a call just before TIMEOUT does.
class PostgresDatabase : public Driver
{
public:
    // Connects to the server of an alias. Throws EngineError with the server's message when
    // it refuses (wrong password, unknown database) or cannot be reached.
    static std::unique_ptr<Database> open(const Alias &alias, const Login &login);
    ~PostgresDatabase() override;

    // The statement goes after the next one's requests, in their round trip (see
    // PqDriver::sendAfterNext()): Calculate's sums go with the count.
    void sendQueryAhead(const QString &statement) override;

protected:
    TableCatalog catalog(const QString &stem, const QString &openedAs) override;
    std::function<bool()> cheapNumbering(const TableCatalog &table) const override;
    // The table reads its catalog again when its columns change under it.
    std::unique_ptr<SqlTable> makeTable(const TableCatalog &table) override;
    std::unique_ptr<Table> queryAhead(const QString &statement) override;

private:
    explicit PostgresDatabase(std::shared_ptr<SqlConnection> connection);

    struct Ahead;
    std::unique_ptr<Ahead> m_ahead;
};

} // namespace engine
