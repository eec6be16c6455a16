#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// The values of a row's key columns; identifies the row and orders the table.
using Key = QVariantList;

// A text as the database stored it when its bytes are not valid UTF-8 (such as a Latin-1 text
// written by another program). Its bytes are kept as they are, so that the text is bound back
// to the database exactly as it was read; as a string it shows its invalid bytes replaced.
struct StoredText
{
    QByteArray bytes;

    QString toString() const { return QString::fromUtf8(bytes); }
    bool operator==(const StoredText &other) const { return bytes == other.bytes; }
};

// A value read as a number where it is one: null, a number (an integer or a real, as a double),
// or something else, which only the value itself can give.
struct NumberValue
{
    enum Kind : quint8 { Null, Number, Other };
    Kind kind = Null;
    double number = 0;
};

// Where a row's values and key lie among the cells a read gives for it: the values of the
// selected columns first, then any key column that is not selected.
struct RecordLayout
{
    int valueCount = 0;
    int cellsPerRow = 0;
    QList<int> keyCells; // for each key column, the cell that holds it
    // For each value, true when the read left its column out (its cell is then null); empty
    // when every value was read.
    QList<bool> unread;
};

class RecordBlockRef;

// The rows of one read, stored cell after cell in a few flat lists: numbers as they are, texts
// as UTF-8 in one shared byte array, anything else as a value. Reading a row thus costs no
// allocation of its own, and a text becomes a string only when it is asked for.
//
// A block is shared by the records of its rows (see RecordBlockRef). Its count of references is
// a plain one: the records of a table live on the thread that uses the table, and a walk makes
// and drops a record at every row, where an atomic count would cost more than the rest of the
// record's handling.
class RecordBlock
{
public:
    // A block with room for about that many rows.
    explicit RecordBlock(RecordLayout layout, qsizetype rows = 0);
    // A block of one row that was not read: these values, then the key's; nothing when both
    // are empty.
    static std::unique_ptr<RecordBlock> ofValues(const Key &key, const QVariantList &values);

    const RecordLayout &layout() const { return m_layout; }
    qsizetype rowCount() const { return qsizetype(m_cells.size()) / m_layout.cellsPerRow; }
    // The value of a cell of a row, as a QVariant of the type it was added with; a text that is
    // not valid UTF-8 comes as a StoredText.
    QVariant value(qsizetype row, int cell) const;
    // The same cell when it holds null or a number, without making a QVariant.
    NumberValue number(qsizetype row, int cell) const
    {
        const Cell &c = m_cells[size_t(row * m_layout.cellsPerRow + cell)];
        switch (c.type) {
        case Cell::Null:
            return {NumberValue::Null, 0};
        case Cell::Integer:
            return {NumberValue::Number, double(c.data)};
        case Cell::Real:
            return {NumberValue::Number, std::bit_cast<double>(c.data)};
        default:
            return {NumberValue::Other, 0};
        }
    }

    // The next cell of the row being added; rows fill up cellsPerRow cells at a time.
    void addNull() { m_cells.push_back(Cell{Cell::Null, 0, 0}); }
    void addInteger(qint64 value) { m_cells.push_back(Cell{Cell::Integer, 0, value}); }
    void addReal(double value)
    {
        m_cells.push_back(Cell{Cell::Real, 0, std::bit_cast<qint64>(value)});
    }
    void addText(const char *utf8, qsizetype size) { addBytes(Cell::Text, utf8, size); }
    void addBlob(const char *bytes, qsizetype size) { addBytes(Cell::Blob, bytes, size); }
    void addVariant(const QVariant &value);

private:
    struct Cell
    {
        enum Type : quint8 { Null, Integer, Real, Text, Blob, Variant };
        Type type;
        qint32 size; // bytes of a text or blob
        // An integer; the bits of a real; the offset of a text or blob in m_bytes, of a value
        // in m_variants.
        qint64 data;
    };
    void addBytes(Cell::Type type, const char *bytes, qsizetype size)
    {
        // SQLite limits a value to well under 2 GiB, as does every engine here.
        Q_ASSERT(size >= 0 && size <= std::numeric_limits<qint32>::max());
        m_cells.push_back(Cell{type, qint32(size), qint64(m_byteCount)});
        if (size <= 0)
            return;
        if (m_byteCapacity - m_byteCount < size_t(size))
            growBytes(size_t(size));
        std::memcpy(m_bytes.get() + m_byteCount, bytes, size_t(size));
        m_byteCount += size_t(size);
    }
    // Makes room for at least that many more bytes.
    void growBytes(size_t more);

    friend class RecordBlockRef;
    mutable qsizetype m_references = 0;
    RecordLayout m_layout;
    std::vector<Cell> m_cells;
    // The bytes of the texts and blobs, one after the other.
    std::unique_ptr<char[]> m_bytes;
    size_t m_byteCount = 0;
    size_t m_byteCapacity = 0;
    QVariantList m_variants;
};

// A shared reference to a block that is complete: its rows are read and no longer change. The
// block goes when its last reference does.
class RecordBlockRef
{
public:
    RecordBlockRef() = default;
    // Takes over a block just filled; nullptr gives an empty reference.
    explicit RecordBlockRef(std::unique_ptr<RecordBlock> block) : m_block(block.release())
    {
        hold();
    }
    RecordBlockRef(const RecordBlockRef &other) : m_block(other.m_block) { hold(); }
    RecordBlockRef(RecordBlockRef &&other) noexcept : m_block(std::exchange(other.m_block, nullptr))
    {
    }
    RecordBlockRef &operator=(RecordBlockRef other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~RecordBlockRef() { release(); }

    const RecordBlock *get() const { return m_block; }
    const RecordBlock *operator->() const { return m_block; }
    explicit operator bool() const { return m_block != nullptr; }
    bool operator==(const RecordBlockRef &other) const { return m_block == other.m_block; }
    void reset() { RecordBlockRef().swap(*this); }
    void swap(RecordBlockRef &other) noexcept { std::swap(m_block, other.m_block); }

private:
    void hold()
    {
        if (m_block)
            ++m_block->m_references;
    }
    void release()
    {
        if (m_block && --m_block->m_references == 0)
            delete m_block;
    }

    const RecordBlock *m_block = nullptr;
};

// One row as a table gives it: the values of the selected columns and its key. A row read from
// a table refers to the block of its read; a row made or changed here has a block of its own.
// A new row has no key until it is written. A record is as small as a reference and a number,
// for a walk moves records at every step.
class Record
{
public:
    Record() = default;
    Record(const Key &key, const QVariantList &values)
        : m_block(RecordBlock::ofValues(key, values)), m_row(0)
    {
    }
    Record(RecordBlockRef block, qsizetype row) : m_block(std::move(block)), m_row(row) {}
    // A record for each row of the block, in order.
    static QList<Record> ofBlock(const RecordBlockRef &block);

    qsizetype valueCount() const { return m_block ? m_block->layout().valueCount : 0; }
    // The value of the selected column at index; null when out of range.
    QVariant value(qsizetype index) const;
    // The value at index when it is null or a number, read without making a QVariant; kind
    // Other for any other value, and for one this record holds itself (ask value() then).
    NumberValue number(qsizetype index) const
    {
        if (!m_block || index < 0 || index >= m_block->layout().valueCount)
            return {NumberValue::Null, 0};
        return m_block->number(m_row, int(index));
    }
    QVariantList values() const;
    // False for a value whose column the read left out (see Table::setUnreadColumns()).
    bool isRead(qsizetype index) const
    {
        if (!m_block)
            return true;
        const QList<bool> &unread = m_block->layout().unread;
        return index >= unread.size() || !unread.at(index);
    }
    // True when every value was read.
    bool isComplete() const { return !m_block || m_block->layout().unread.isEmpty(); }
    // Changes one value; the record then holds its values itself.
    void setValue(qsizetype index, const QVariant &value);

    Key key() const;
    bool hasKey() const { return m_block && !m_block->layout().keyCells.isEmpty(); }

    // True when this is that row of that block as read.
    bool isRowOf(const RecordBlockRef &block, qsizetype row) const
    {
        return m_block && m_block == block && m_row == row;
    }

private:
    RecordBlockRef m_block;
    qsizetype m_row = 0;
};

} // namespace engine

// A record is moved as its bytes (a block reference and a number), so that the lists of
// records a walk fills and trims move their elements with memmove.
Q_DECLARE_TYPEINFO(engine::Record, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(engine::StoredText)
