#include "grideditor.h"

#include "dbgrid.h"
#include "inplaceedit.h"

#include "db/field.h"

namespace ui {

TGridEditor::TGridEditor(TDBGrid *grid)
    : m_grid(grid), m_editor(new TInplaceEdit(grid, grid->viewport()))
{
    m_editor->hide();
}

bool TGridEditor::isOpen() const
{
    return m_editor->isVisible();
}

bool TGridEditor::isModified() const
{
    return isOpen() && m_editor->isModified();
}

bool TGridEditor::hasFocus() const
{
    return m_editor->hasFocus();
}

void TGridEditor::open()
{
    if (!m_grid->options().testFlag(TDBGrid::dgEditing) ||
        !m_grid->columnField(m_grid->currentColumn()) || m_grid->currentRow() < 0)
        return;
    load();
    m_editor->show();
    place();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->selectAll();
}

void TGridEditor::close()
{
    if (!isOpen())
        return;
    // Also while the window is inactive (as after a modal box, until the window manager gives
    // it back): keys sent to the window would otherwise reach the hidden editor.
    const bool hadFocus = m_editor->hasFocus() || m_grid->window()->focusWidget() == m_editor;
    // The grid takes the focus before the editor hides: hiding the focused widget would pass
    // the focus along the window's chain, and the window would scroll to show where it went.
    if (hadFocus)
        m_grid->setFocus(Qt::OtherFocusReason);
    m_editor->hide();
}

void TGridEditor::load()
{
    const db::TField *field = m_grid->columnField(m_grid->currentColumn());
    const auto *string = qobject_cast<const db::TStringField *>(field);
    m_editor->setNumeric(qobject_cast<const db::TFloatField *>(field) != nullptr);
    m_editor->setLimit(string ? string->size() : 0);
    m_editor->load(field ? field->displayText() : QString());
}

void TGridEditor::place()
{
    if (!isOpen())
        return;
    const QRect cell = m_grid->cellRect(m_grid->currentRow(), m_grid->currentColumn());
    if (cell.isEmpty())
        close();
    else
        m_editor->setGeometry(cell);
}

void TGridEditor::updateData()
{
    if (!isModified())
        return;
    if (db::TField *field = m_grid->columnField(m_grid->currentColumn()))
        field->setText(m_editor->text());
    m_editor->setUnmodified();
}

void TGridEditor::closeOnMove()
{
    if (!isOpen() || m_editor->isModified())
        return;
    if (m_grid->options().testFlag(TDBGrid::dgAlwaysShowEditor)) {
        load();
        place();
    } else {
        close();
    }
}

} // namespace ui
