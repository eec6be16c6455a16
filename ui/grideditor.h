#pragma once

namespace ui {

class TDBGrid;
class TInplaceEdit;

// The editing controller of a data grid: opens the cell editor on the current cell, loads it
// with the field's text, keeps it over its cell while the columns move or scroll, hands its
// changed text to the field and closes it again. The editor exists for the grid's whole life
// and is hidden while closed.
class TGridEditor
{
public:
    explicit TGridEditor(TDBGrid *grid);

    TInplaceEdit *editor() const { return m_editor; }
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

private:
    TDBGrid *m_grid;
    TInplaceEdit *m_editor;
};

} // namespace ui
