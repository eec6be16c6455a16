#pragma once

#include <QtGlobal>

namespace ui {

class TDBGrid;

// The vertical scroll bar policy of a data grid. The bar shows where the dataset is, not which
// rows are on the screen: proportional (one position per row) when the dataset numbers its
// rows cheaply, and five positions otherwise (start, before, middle, after, end). Its arrows,
// page areas and a released thumb move the dataset; dragging the thumb moves nothing until it
// is released.
class TGridScrollBar
{
public:
    // Gives the grid its vertical scroll bar and follows it.
    explicit TGridScrollBar(TDBGrid *grid);

    // Brings the bar up to date once the event loop is next free: the dataset may be halfway
    // through a change when it tells the grid. recount asks the dataset for its row count again.
    void schedule(bool recount);
    // Brings the bar up to date now.
    void update();

private:
    void action(int action);
    void released();

    TDBGrid *m_grid;
    qint64 m_rowCount = 0; // of a dataset that numbers its rows
    bool m_pending = false;
    bool m_recount = false;
};

} // namespace ui
