#pragma once

// A temporary folder with SQLite databases and an alias file that the engine reads through
// DBENGINE_CONFIG. The default session is closed when the fixture ends, so each test starts
// the engine afresh on its own configuration.

#include "db/session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace testing {

inline const QString CountrySchema =
    QStringLiteral("CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT, Area REAL,"
                   " Population REAL)");

class Fixture
{
public:
    Fixture() { qputenv("DBENGINE_CONFIG", aliasFile().toUtf8()); }
    ~Fixture()
    {
        db::TSession::defaultSession().close();
        qunsetenv("DBENGINE_CONFIG");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString aliasFile() const { return path(QStringLiteral("aliases.ini")); }

    // Writes the alias file as given.
    void writeAliases(const QByteArray &text) const
    {
        QFile file(aliasFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Points DBDEMOS at a SQLite file.
    void aliasTo(const QString &file) const
    {
        writeAliases("[DBDEMOS]\nDRIVER = SQLITE\nPATH = " + file.toUtf8() + "\n");
    }

    // Creates a SQLite file by running the statements; returns its path.
    QString createDatabase(const QString &name, const QStringList &statements) const
    {
        const QString file = path(name);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), file);
            db.setDatabaseName(file);
            if (!db.open())
                qFatal("cannot create %s", qPrintable(file));
            QSqlQuery query(db);
            for (const QString &statement : statements) {
                if (!query.exec(statement))
                    qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase(file);
        return file;
    }

    // A country table with the rows given as (name, capital, area, population) SQL values.
    QString createCountries(const QString &name, const QStringList &rows) const
    {
        QStringList statements{CountrySchema};
        for (const QString &row : rows)
            statements.append(QStringLiteral("INSERT INTO country VALUES (%1)").arg(row));
        return createDatabase(name, statements);
    }

    // A fingerprint of the files in the folder, to show that nothing was written.
    QByteArray snapshot() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        const QStringList files = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
        for (const QString &f : files) {
            QFile file(path(f));
            hash.addData(f.toUtf8());
            if (file.open(QIODevice::ReadOnly))
                hash.addData(file.readAll());
        }
        return hash.result();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace testing
