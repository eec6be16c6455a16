#pragma once

#include <QObject>
#include <QRect>

class QKeyEvent;

namespace db {
class TField;
} // namespace db

namespace ui {

class CellEditor;

// The editing part of a data grid: opens the cell editor on the current cell, loads it with
// the field's text, keeps it over its cell while the columns move or scroll, hands its changed
// text to the field and closes it again. It watches the editor's keys and passes every one to
// the grid first, so that the keys that act on the grid do so whichever of the two has the
// focus. The editor exists for the grid's whole life and is hidden while closed.
class GridEditor : public QObject
{
public:
    // What the editing part asks of its grid.
    class Grid
    {
    public:
        // True when the grid's options allow editing.
        virtual bool allowsEditing() const = 0;
        // True when the editor stays open as the current cell moves.
        virtual bool keepsEditorOpen() const = 0;
        // The field of the current column; nullptr when there is none.
        virtual db::TField *currentField() const = 0;
        // True when the dataset has a current row to edit.
        virtual bool hasCurrentRow() const = 0;
        // Where the current cell lies in the viewport; empty when it is out of view.
        virtual QRect currentCellRect() const = 0;
        // Acts on a key that reached the editor; true when the grid used it.
        virtual bool handleGridKey(QKeyEvent *event) = 0;
        // Called before the editor's text changes; false refuses the change.
        virtual bool beginEdit() = 0;
        // Called when the editor lost the focus.
        virtual void editorFocusLost(Qt::FocusReason reason) = 0;

    protected:
        ~Grid() = default;
    };

    // An editor for grid, shown on viewport; gridWidget takes the focus back when it closes.
    GridEditor(Grid &grid, QWidget *gridWidget, QWidget *viewport);

    CellEditor *editor() const { return m_editor; }
    // True while the editor is open.
    bool isOpen() const;
    // True while the editor is open with text not yet handed to the field.
    bool isModified() const;
    // True when the editor has the focus.
    bool hasFocus() const;

    // Opens the editor on the current cell when editing is allowed.
    void open();
    // Closes the editor; the grid takes the focus back when the editor had it.
    void close();
    // Shows the current cell's field text in the editor, dropping what was typed.
    void load();
    // Puts the open editor over the current cell, closing it when that cell is out of view.
    void place();
    // Hands changed text to the field; throws what the field throws (the editor then stays
    // open with the text as typed).
    void updateData();
    // After the current cell moved: the editor belongs to the cell it was opened on, so it
    // closes, unless it keeps text not yet handed over.
    void closeOnMove();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Grid &m_grid;
    QWidget *m_gridWidget;
    CellEditor *m_editor;
};

} // namespace ui
