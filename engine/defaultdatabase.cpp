#include "defaultdatabase.h"

#include "countrytable.h"
#include "csv.h"
#include "engineerror.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

EngineError cannotCreate(const QString &path, const QString &why)
{
    return EngineError::withContext(CannotCreateDatabase, u"File: %1"_s.arg(path), why);
}

QVariant numberOrNull(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? QVariant(value) : QVariant(QMetaType::fromType<double>());
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// A write-ahead log lets a reader keep one state of the file while others write: Calculate's
// figures then describe one state without holding anyone back. The mode stays with the file.
bool useWriteAheadLog(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(u"PRAGMA journal_mode = WAL"_s) && query.next() &&
           query.value(0).toString() == u"wal"_s;
}

int schemaVersion(QSqlDatabase &db)
{
    QSqlQuery query(u"PRAGMA user_version"_s, db);
    return query.next() ? query.value(0).toInt() : -1;
}

bool setSchemaVersion(QSqlDatabase &db, int version)
{
    // A pragma takes no bound parameter; the version is our own number.
    return QSqlQuery(db).exec(u"PRAGMA user_version = %1"_s.arg(version));
}

// Brings a file made by an earlier version to DefaultDatabaseVersion: each step changes the
// file from the version before it. A file without a version has the country table as it is
// made now, so that step only stamps it.
void upgrade(QSqlDatabase &db)
{
    // Another run of the program may be bringing the same file up to date: the write lock is
    // taken before the version is read again.
    if (!QSqlQuery(db).exec(u"BEGIN IMMEDIATE"_s))
        return;
    const int version = schemaVersion(db);
    if (version >= 0 && version < DefaultDatabaseVersion &&
        setSchemaVersion(db, DefaultDatabaseVersion)) {
        QSqlQuery(db).exec(u"COMMIT"_s);
        return;
    }
    QSqlQuery(db).exec(u"ROLLBACK"_s);
}

// A file made by an earlier version is brought up to date and keeps its rollback journal until
// it is opened here.
void bringUpToDate(const QString &file)
{
    const QString connection = u"countrysum-default-mode-%1"_s.arg(quintptr(&file));
    int version = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(file);
        // Whoever cannot change the file reads it as it is: the version and the mode only
        // matter to one who writes.
        if (db.open()) {
            version = schemaVersion(db);
            if (version >= 0 && version < DefaultDatabaseVersion)
                upgrade(db);
            if (version <= DefaultDatabaseVersion) {
                QSqlQuery mode(u"PRAGMA journal_mode"_s, db);
                if (mode.next() && mode.value(0).toString() != u"wal"_s) {
                    mode.finish();
                    useWriteAheadLog(db);
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // A newer program may have changed the table in ways this one would undo or misread.
    if (version > DefaultDatabaseVersion) {
        throw EngineError::withContext(
            DatabaseTooNew, u"File: %1"_s.arg(file),
            u"Its version is %1; this program reads versions up to %2. Use the newer program, or "
            "move the file away to have a new one made"_s.arg(version)
                .arg(DefaultDatabaseVersion));
    }
}

void fillDatabase(QSqlDatabase &db, const QList<QStringList> &rows)
{
    const QStringList columns = countryColumnNames();
    if (rows.value(0) != columns) {
        throw cannotCreate(
            db.databaseName(),
            u"The country data does not begin with the columns %1"_s.arg(columns.join(u", "_s)));
    }
    QSqlQuery query(db);
    const auto check = [&](bool ok) {
        if (!ok)
            throw cannotCreate(db.databaseName(), query.lastError().text());
    };
    check(db.transaction());
    check(query.exec(countryTableStatement()));
    check(setSchemaVersion(db, DefaultDatabaseVersion));
    check(query.prepare(countryInsertStatement()));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        if (row.size() != columns.size())
            throw cannotCreate(db.databaseName(), u"Bad line %1 in the country data"_s.arg(i + 1));
        query.bindValue(0, row.at(0));
        query.bindValue(1, textOrNull(row.at(1)));
        query.bindValue(2, numberOrNull(row.at(2)));
        query.bindValue(3, numberOrNull(row.at(3)));
        check(query.exec());
    }
    query.finish();
    if (!db.commit())
        throw cannotCreate(db.databaseName(), db.lastError().text());
    check(useWriteAheadLog(db));
}

void buildDatabase(const QString &file)
{
    QFile data(u":/countrysum/countries.csv"_s);
    if (!data.open(QIODevice::ReadOnly))
        throw cannotCreate(file, u"The country data is missing from the program"_s);
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(data.readAll()));

    const QString connection = u"countrysum-default-%1"_s.arg(quintptr(&file));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(file);
        try {
            if (!db.open())
                throw cannotCreate(file, db.lastError().text());
            fillDatabase(db, rows);
        } catch (...) {
            db.close();
            db = {};
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Makes folder and those of its parents that are missing, each readable by the user alone, as
// the XDG base directory specification asks of the folders it names; folders that exist keep
// their mode.
bool makePrivateFolders(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

void ensureDefaultDatabase(const QString &path)
{
    if (const QFileInfo file(path); file.exists()) {
        // An empty file holds no table to read, and is left to say so.
        if (file.size() > 0)
            bringUpToDate(path);
        return;
    }
    // A log left beside a file that was deleted belongs to that file; the new one must not
    // take it for its own.
    QFile::remove(path + u"-wal"_s);
    QFile::remove(path + u"-shm"_s);
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateFolders(folder))
        throw cannotCreate(path, u"Cannot create the folder %1"_s.arg(folder));

    QTemporaryFile temporary(path + u".XXXXXX"_s);
    if (!temporary.open())
        throw cannotCreate(path, temporary.errorString());
    temporary.close();
    buildDatabase(temporary.fileName());

    // A hard link puts the finished file in place only if no other run made one meanwhile.
    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) != 0 && errno != EEXIST) {
        if (!QFile::rename(temporary.fileName(), path) && !QFileInfo::exists(path))
            throw cannotCreate(path, u"Cannot move the new database into place"_s);
        temporary.setAutoRemove(false);
    }
}

} // namespace engine
