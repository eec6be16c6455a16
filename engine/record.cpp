/*
 * Fills and reads blocks of cells, and gives records as views onto their rows. Each cell is tagged
 * with its type; bytes and variants lie in side lists that the cell points into. A record holds a
 * block reference and a row number, so reading goes from record to block to cell, where a QVariant
 * is made. Changing a record builds a new block of one row and leaves the shared one as it was.
 */
#include "record.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <limits>

namespace engine {

namespace {
// A stored text converts to a string, so that whatever shows a value can show it.
[[maybe_unused]] const bool storedTextConverts = QMetaType::registerConverter<StoredText, QString>(
    [](const StoredText &text) { return text.toString(); });
} // namespace

RecordBlock::RecordBlock(RecordLayout layout, qsizetype rows) : m_layout(std::move(layout))
{
    Q_ASSERT(m_layout.cellsPerRow >= m_layout.valueCount && m_layout.cellsPerRow > 0);
    // Room for the rows a read asks for, with short texts such as names; more rows or longer
    // texts make the lists grow. A read that asks for very many rows may find few, so the room
    // taken in advance is bounded.
    constexpr qsizetype MostRowsReserved = 1024;
    const size_t cells =
        size_t(std::clamp<qsizetype>(rows, 0, MostRowsReserved) * m_layout.cellsPerRow);
    m_cells.reserve(cells);
    growBytes(cells * 8);
}

std::unique_ptr<RecordBlock> RecordBlock::ofValues(const Key &key, const QVariantList &values)
{
    const int count = int(values.size());
    // With three values and a key of two columns this gives valueCount 3, cellsPerRow 5 and
    // keyCells 3 and 4. The values must then be added before the key.
    RecordLayout layout{count, count + int(key.size()), {}, {}};
    for (int i = 0; i < key.size(); ++i)
        layout.keyCells.append(count + i);
    // Going on would make rowCount() divide by zero.
    if (layout.cellsPerRow == 0) // a row of nothing: a record without a block says as much
        return nullptr;
    auto block = std::make_unique<RecordBlock>(std::move(layout), 1);
    for (const QVariant &value : values)
        block->addVariant(value);
    for (const QVariant &value : key)
        block->addVariant(value);
    return block;
}

void RecordBlock::growBytes(size_t more)
{
    // Doubling keeps repeated appends cheap, and the sum covers one large text: with 256 bytes
    // full and 300 more to come, the choice is between 512, 556 and 256, so 556.
    const size_t capacity = std::max({m_byteCapacity * 2, m_byteCount + more, size_t(256)});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (m_byteCount > 0)
        std::memcpy(bytes.get(), m_bytes.get(), m_byteCount);
    m_bytes = std::move(bytes);
    m_byteCapacity = capacity;
}

void RecordBlock::addVariant(const QVariant &value)
{
    // The index is taken before the append, so it is the place the value is about to get.
    m_cells.push_back(Cell{Cell::Variant, 0, m_variants.size()});
    m_variants.append(value);
}

QVariant RecordBlock::value(qsizetype row, int cell) const
{
    const Cell &c = m_cells[size_t(row * m_layout.cellsPerRow + cell)];
    switch (c.type) {
    case Cell::Null:
        return {};
    case Cell::Integer:
        return QVariant(qlonglong(c.data));
    case Cell::Real:
        return QVariant(std::bit_cast<double>(c.data));
    case Cell::Text: {
        const QByteArrayView bytes(m_bytes.get() + c.data, c.size);
        // Checked first because fromUtf8() would replace invalid bytes, and the stored ones could
        // not be bound back.
        if (Q_UNLIKELY(!bytes.isValidUtf8()))
            return QVariant::fromValue(StoredText{bytes.toByteArray()});
        return QVariant(QString::fromUtf8(bytes));
    }
    case Cell::Blob:
        // The bytes are copied, so the value may outlive the block.
        return QVariant(QByteArray(m_bytes.get() + c.data, c.size));
    case Cell::Variant:
        return m_variants.at(c.data);
    }
    Q_UNREACHABLE();
    return {};
}

QList<Record> Record::ofBlock(const RecordBlockRef &block)
{
    const qsizetype rows = block->rowCount();
    QList<Record> records(rows);
    Record *record = records.data();
    for (qsizetype row = 0; row < rows; ++row) {
        record[row].m_block = block;
        record[row].m_row = row;
    }
    return records;
}

QVariant Record::value(qsizetype index) const
{
    // A record without a block has valueCount() 0, so it returns here before m_block is used.
    if (index < 0 || index >= valueCount())
        return {};
    return m_block->value(m_row, int(index));
}

QVariantList Record::values() const
{
    QVariantList values;
    const int count = int(valueCount());
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(m_block->value(m_row, i));
    return values;
}

Key Record::key() const
{
    Key key;
    if (!m_block)
        return key;
    const QList<int> &cells = m_block->layout().keyCells;
    key.reserve(cells.size());
    for (int cell : cells)
        key.append(m_block->value(m_row, cell));
    return key;
}

void Record::setValue(qsizetype index, const QVariant &value)
{
    Q_ASSERT(index >= 0 && index < valueCount());
    // Both values() and key() read the old block before the assignment lets go of it. The record
    // moves to row 0 of its own block, so isRowOf() no longer matches the row it came from.
    QVariantList changed = values();
    changed[index] = value;
    *this = Record(key(), changed);
}

} // namespace engine
