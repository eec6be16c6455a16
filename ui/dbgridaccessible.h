#pragma once

// How assistive technology reads a data grid: as a table whose children are the title cells
// (while titles are shown), then the cells of the shown rows, row by row, each named by its
// display text. The table holds only the rows the grid shows, never the whole dataset, and
// does not expose the indicator column. There is no row or column selection: the current
// cell is the one selected cell, and it has the focus while the grid or its editor has it.

namespace ui {

class TDBGrid;

// Lets assistive technology read every data grid as a table; calling it again does nothing.
void installGridAccessibility();

// Tells assistive technology that the grid shows other rows altogether (the dataset opened,
// closed or changed). Does nothing while no assistive technology listens.
void notifyGridRowsReplaced(TDBGrid *grid);
// Tells assistive technology that the shown rows scrolled by distance rows (0 when only the
// current row moved) and where the current cell is now.
void notifyGridScrolled(TDBGrid *grid, int distance);
// Tells assistive technology where the current cell is, when the grid or its editor has the
// focus.
void notifyGridCurrentCellMoved(TDBGrid *grid);
// Tells assistive technology that the texts of a shown row changed; an invalid row is ignored.
void notifyGridRowEdited(TDBGrid *grid, int row);

} // namespace ui
