#include "table.h"

namespace engine {

namespace {
constexpr int LargestBatch = 1024;
} // namespace

Table::Table(QString name, QList<Column> columns, bool readOnly)
    : m_name(std::move(name)), m_columns(std::move(columns)), m_readOnly(readOnly)
{
}

std::optional<Column> Table::column(const QString &name) const
{
    for (const Column &c : m_columns) {
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return std::nullopt;
}

void Table::setColumns(QList<Column> columns)
{
    m_columns = std::move(columns);
    if (m_columnsCheck)
        m_columnsCheck();
}

void Table::setSelectedColumns(const QStringList &names)
{
    QStringList selected;
    for (const QString &name : names) {
        const std::optional<Column> c = column(name);
        Q_ASSERT(c);
        selected.append(c ? c->name : name);
    }
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_unread.clear();
    selectionChanged();
}

void Table::setUnreadColumns(const QList<bool> &unread)
{
    Q_ASSERT(unread.isEmpty() || unread.size() == m_selected.size());
    QList<bool> flags = unread.contains(true) ? unread : QList<bool>();
    if (flags == m_unread)
        return;
    m_unread = std::move(flags);
    selectionChanged();
}

std::optional<Record> Table::readAgain(const Record &record)
{
    // Tables that read every column whatever is asked find the row by its key.
    if (!record.hasKey())
        return std::nullopt;
    const Key key = record.key();
    QList<Record> found = records(key, Direction::Forward, true, 1);
    if (found.isEmpty() || found.first().key() != key)
        return std::nullopt;
    return found.first();
}

Cursor::Cursor(Table &table) : m_table(table) {}

void Cursor::toStart()
{
    toAfter({});
}

void Cursor::toAfter(const Key &key)
{
    m_ahead.reset();
    m_aheadRows = 0;
    m_position = 0;
    m_from = key;
    m_batch = FirstBatch / 2;
    m_atEnd = false;
}

bool Cursor::isAfter(const Record &record) const
{
    // The record handed out last stays in its batch; before the first of a batch, the cursor
    // stands after m_from. In a walk the record is the one this cursor gave last; comparing
    // keys is for the rest.
    if (m_position > 0 && record.isRowOf(m_ahead, m_position - 1))
        return true;
    if (!record.hasKey())
        return false;
    const Key last = m_position > 0 ? Record(m_ahead, m_position - 1).key() : m_from;
    return !last.isEmpty() && record.key() == last;
}

std::optional<Record> Cursor::next()
{
    if (m_position == m_aheadRows) {
        if (m_atEnd)
            return std::nullopt;
        m_batch = std::min(m_batch * 2, LargestBatch);
        if (m_position > 0) {
            const Record last(m_ahead, m_position - 1);
            if (last.hasKey())
                m_from = last.key();
        }
        RecordBlockRef batch =
            m_table.recordBlock(m_from, Table::Direction::Forward, false, m_batch);
        m_atEnd = batch->rowCount() < m_batch;
        if (batch->rowCount() == 0) {
            // Stays after the last row read, so that the next call reads again from there.
            return std::nullopt;
        }
        m_ahead = std::move(batch);
        m_aheadRows = m_ahead->rowCount();
        m_position = 0;
    }
    return Record(m_ahead, m_position++);
}

} // namespace engine
