#pragma once

namespace ui {

// The moves of a data grid's current cell, whatever asks for them: keys, the wheel, the
// scroll bar. Row moves move the dataset; column moves hand the cell editor's text to its field
// first.
enum class GridMove {
    Up,           // a row up; an untouched new row at the end goes instead
    Down,         // a row down; an untouched new row goes, and past the last row one is appended
    NextRow,      // a row down as Down, but never appending one
    RowsUp,       // a number of rows up
    RowsDown,     // a number of rows down
    PageUp,       // the number of rows that fit up
    PageDown,     // the number of rows that fit down
    FirstShown,   // to the first row shown
    LastShown,    // to the last row shown
    First,        // to the dataset's first row
    Last,         // to the dataset's last row
    Left,         // a column left
    Right,        // a column right
    FirstColumn,  // to the first column
    LastColumn,   // to the last column
    NextCell,     // a column right, past the last into the next row (Tab)
    PreviousCell, // a column left, past the first into the previous row (Shift+Tab)
};

} // namespace ui
