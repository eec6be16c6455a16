#pragma once

#include "sqltable.h"

#include <QHash>
#include <QSqlQuery>

#include <memory>
#include <optional>

namespace engine {

// What a table knows ahead of asking, where its driver sends several statements in one
// exchange (see StatementBatching); a table holds one only then, and otherwise reads each
// thing when asked. The rows and counts are read by statements sent to the server with
// another statement in the same round trip (see SqlConnection::runWithNext()), and are kept
// until the table runs its next statement or, for those read with a change, until the event
// loop comes back:
// - a read from either end of the table brings the count, which numbers its rows;
// - a change brings the rows on either side of its key with their numbers and the count;
// - the row read by its number brings the rows around it and the count;
// - in a transaction, the count brings the first rows, which stand to its end.
class SqlTable::ReadAhead
{
public:
    explicit ReadAhead(SqlTable &table) : m_table(table) {}

    // Statements run with the next one (see SqlConnection::runWithNext()).
    struct Ahead
    {
        QSqlQuery *forward = nullptr;
        QSqlQuery *backward = nullptr;
        QSqlQuery *before = nullptr;
        QSqlQuery *count = nullptr;
        Key key;
        int limit = 0;
        int generation = 0;
        // Of the row at key, where the rows were read by their numbers: the rows before it
        // then come in key order.
        qint64 number = 0;
    };

    // The rows of a read where what is known holds them, or, for a read from either end, read
    // with the count; nothing where the table reads them as it would without.
    std::optional<RecordBlockRef> read(const Key &from, bool forward, bool inclusive, int count);
    // The count where it is known, or, in a transaction, read with the first rows.
    std::optional<qint64> rowCount();
    // After the table counted its rows in that transaction (0 outside one).
    void counted(qint64 count, int transaction);
    // The number of the row with that key, where it is known.
    std::optional<qint64> rowNumber(const Key &key) const;
    // Queues the reads that follow a change at key: the rows on either side, with their
    // numbers and count. Nothing for a key that may hold nulls.
    Ahead queueAround(const Key &key);
    // Queues the same reads around the row of that number, with the count.
    Ahead queueAt(qint64 number);
    // After the statement they went with: takes in what the queued reads brought.
    void takeAround(const Ahead &ahead);
    // The table's statements are gone: so are those queued, and what they told.
    void forget();

private:
    // Rows read in one statement: those on one side of a key in key order, at most limit.
    struct Run
    {
        Key from;
        bool forward = true;
        bool inclusive = false;
        int limit = 0;
        RecordBlockRef rows;
    };
    // What the last statements told beyond what was asked for, read in the same round trip:
    // it stands for what the next reads would find until another statement of the table runs,
    // and, in a transaction, only when read in it.
    struct Known
    {
        quint64 statement = 0; // the statement count it was read at
        int transaction = 0;
        QList<Run> runs;
        std::optional<qint64> count;
        QList<std::pair<Key, qint64>> numbers;
    };
    bool isKnown(const Known &known) const;
    // What stands now, the newest first.
    QList<const Known *> knowns() const;
    void remember(Known known);
    // The rows a read would find, where what is known holds them.
    std::optional<RecordBlockRef> knownRows(const Key &from, bool forward, bool inclusive,
                                            int count);
    // Runs a statement queued (in SqlConnection::runWithNext()); nullptr when it cannot.
    QSqlQuery *queue(const QString &sql, const QVariantList &values);
    // The first value, or the rows, of a queued statement; nothing when it failed.
    std::optional<qint64> queuedNumber(QSqlQuery *query);
    RecordBlockRef queuedRows(QSqlQuery *query, int limit);
    QString countBeforeSql(const Key &key) const;
    void numberRun(Known &known, const Run &run, qint64 first, int step) const;

    SqlTable &m_table;
    Known m_known;
    // The first rows and count read in a transaction, which holds them to its end.
    Known m_start;
    QHash<QString, QSqlQuery> m_aheadStatements;
    int m_aheadGeneration = 0;
    std::shared_ptr<bool> m_aroundUsable; // the rows read with a change still stand
    int m_largestRead = 0;
};

} // namespace engine
