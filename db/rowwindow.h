#pragma once

#include <QList>

#include <algorithm>

namespace db {

// The rows a dataset holds for its controls: a run of consecutive rows of a table, in order,
// one of them current, and at most a capacity of them. The window only arranges the rows it is
// given; reading them is its owner's task, which asks where the window stands (first(),
// last(), isFull()) and hands it the rows read.
//
// The current position is an index into the rows; on an empty window it is 0. After
// removeCurrent() took the last row held it stands one past the end: the next row appended
// becomes current, or keepCurrentWithin() makes the last row current again. When the window
// must shed rows (trim), it drops them from the end, then from the start once the current row
// would go.
template <typename Row> class RowWindow
{
public:
    // The number of rows held at most, at least 1.
    int capacity() const { return m_capacity; }
    // Sets the capacity (at least 1) and trims the rows held to it.
    void setCapacity(int capacity)
    {
        m_capacity = std::max(capacity, 1);
        trim();
    }

    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // True when the window holds as many rows as its capacity.
    bool isFull() const { return m_rows.size() >= m_capacity; }
    // The rows held, in table order.
    const QList<Row> &rows() const { return m_rows; }
    const Row &at(int index) const { return m_rows.at(index); }
    Row &at(int index) { return m_rows[index]; }
    // The first and last rows held; the window must not be empty.
    const Row &first() const { return m_rows.first(); }
    const Row &last() const { return m_rows.last(); }

    // The index of the current row; 0 when the window is empty.
    int currentIndex() const { return m_current; }
    // The current row; the window must hold it.
    const Row &current() const { return m_rows.at(m_current); }
    Row &current() { return m_rows[m_current]; }

    // Drops every row.
    void clear()
    {
        m_rows.clear();
        m_current = 0;
    }
    // Holds rows (in table order) with the one at current made current (clamped to the rows),
    // then trims them to the capacity.
    void assign(QList<Row> rows, int current)
    {
        m_rows = std::move(rows);
        m_current = std::clamp(current, 0, std::max(0, size() - 1));
        trim();
    }
    // Adds a row after the last one; the current row stays. The caller checks isFull().
    void append(Row row) { m_rows.append(std::move(row)); }
    // Adds rows (in table order) before the first one; the current row stays.
    void prepend(const QList<Row> &rows)
    {
        m_rows = rows + m_rows;
        m_current += int(rows.size());
    }

    // Makes the row after the current one current; false, changing nothing, when the current
    // row is the last one held.
    bool toNext()
    {
        if (m_current >= size() - 1)
            return false;
        ++m_current;
        return true;
    }
    // Makes the row before the current one current; false, changing nothing, at the first.
    bool toPrior()
    {
        if (m_current <= 0)
            return false;
        --m_current;
        return true;
    }
    // Adds the row that follows the last one held and makes it current. A full window drops
    // its first row: returns true when it did so (the window scrolled), false when it grew.
    bool advanceTo(Row row)
    {
        // Room for many steps before the list moves its rows back to its start.
        if (m_rows.capacity() < 4 * m_capacity)
            m_rows.reserve(4 * m_capacity);
        m_rows.append(std::move(row));
        m_current = size() - 1;
        if (m_rows.size() <= m_capacity)
            return false;
        m_rows.removeFirst();
        --m_current;
        return true;
    }
    // Adds the row that precedes the first one held and makes it current. A full window drops
    // its last row: returns true when it did so (the window scrolled), false when it grew.
    bool retreatTo(Row row)
    {
        m_rows.prepend(std::move(row));
        m_current = 0;
        if (m_rows.size() <= m_capacity)
            return false;
        m_rows.removeLast();
        return true;
    }

    // Puts a row before the current one (as the only row of an empty window) and makes it
    // current, trimming the window to its capacity.
    void insertAtCurrent(Row row)
    {
        m_current = std::min(m_current, size());
        m_rows.insert(m_current, std::move(row));
        trim();
    }
    // Removes the current row; the row after it becomes current. When it was the last row
    // held, the current position stands past the end (see keepCurrentWithin()).
    void removeCurrent()
    {
        if (m_current < size())
            m_rows.removeAt(m_current);
    }
    // Makes the last row current when the current position stands past the end.
    void keepCurrentWithin() { m_current = std::clamp(m_current, 0, std::max(0, size() - 1)); }

private:
    void trim()
    {
        while (m_rows.size() > m_capacity) {
            if (m_current < size() - 1) {
                m_rows.removeLast();
            } else {
                m_rows.removeFirst();
                --m_current;
            }
        }
    }

    QList<Row> m_rows;
    int m_current = 0;
    int m_capacity = 1;
};

} // namespace db
