#pragma once

#include "engine/driver.h"

namespace engine {

// The MariaDB driver: an alias with DRIVER = MARIADB and optionally HOST, PORT, DATABASE,
// USER NAME, TIMEOUT and the client's TLS options under their own names (SSL, SSL-CA,
// SSL-CAPATH, SSL-CERT, SSL-KEY, SSL-CIPHER, SSL-VERIFY-SERVER-CERT); what the alias leaves out,
// the client library takes from the option files' [client], [client-server], [client-mariadb]
// and [countrysum] groups (~/.my.cnf and the system's), as for any MariaDB program. A table is
// found in the connection's database, its name matched without regard to case (the server
// tells names apart by case, so the local SQL's names are given as the catalog spells them);
// it needs a primary key, which orders it. A lock held by another session ends a call just
// before TIMEOUT does.
class MariaDbDatabase : public Driver
{
public:
    // Connects to the server of an alias. Throws EngineError with the server's message when
    // it refuses (wrong password, unknown database) or cannot be reached.
    static std::unique_ptr<Database> open(const Alias &alias, const Login &login);

protected:
    TableCatalog catalog(const QString &stem, const QString &openedAs) override;
    std::function<bool()> cheapNumbering(const TableCatalog &table) const override;
    SnapshotWay snapshotWay() override;
    std::unique_ptr<SqlTable> makeTable(const TableCatalog &table) override;
    bool matchesTableNamesByCase() const override { return true; }

private:
    explicit MariaDbDatabase(std::shared_ptr<SqlConnection> connection);
};

} // namespace engine
