#pragma once

// Reading a few rows of an engine table at once, as the engine's tests look at them.

#include "engine/table.h"

namespace testing {

// Up to count rows following the row with key after, from the first row when after is empty.
inline QList<engine::Record> recordsAfter(engine::Table &table, const engine::Key &after, int count)
{
    return table.records(after, engine::Table::Direction::Forward, false, count);
}

} // namespace testing
