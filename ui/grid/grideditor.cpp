#include "grideditor.h"

#include "celleditor.h"

#include "ui/notifyevent.h"

#include "db/dataset.h"
#include "db/field.h"

#include <QKeyEvent>

namespace ui {

GridEditor::GridEditor(Grid &grid, QWidget *gridWidget, QWidget *viewport)
    : m_grid(grid), m_gridWidget(gridWidget), m_editor(new CellEditor(viewport))
{
    m_editor->hide();
    m_editor->installEventFilter(this);
    m_editor->setChangeGuard([this] { return m_grid.beginEdit(); });
    connect(m_editor, &CellEditor::focusLost, this,
            [this](Qt::FocusReason reason) { m_grid.editorFocusLost(reason); });
}

bool GridEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaches the grid first, Tab included, which the editor would otherwise take to
    // pass the focus on. A key whose action failed is spent: its error has been shown.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        bool handled = true;
        runReportingErrors(
            [&] { handled = m_grid.handleGridKey(static_cast<QKeyEvent *>(event)); });
        return handled;
    }
    return QObject::eventFilter(watched, event);
}

bool GridEditor::isOpen() const
{
    return m_editor->isVisible();
}

bool GridEditor::isModified() const
{
    return isOpen() && m_editor->isModified();
}

bool GridEditor::hasFocus() const
{
    return m_editor->hasFocus();
}

void GridEditor::open()
{
    if (!m_grid.allowsEditing() || !m_grid.currentField() || !m_grid.hasCurrentRow())
        return;
    load();
    m_editor->show();
    place();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->selectAll();
}

void GridEditor::close()
{
    if (!isOpen())
        return;
    // Also while the window is inactive (as after a modal box, until the window manager gives
    // it back): keys sent to the window would otherwise reach the hidden editor.
    const bool hadFocus = m_editor->hasFocus() || m_gridWidget->window()->focusWidget() == m_editor;
    // The grid takes the focus before the editor hides: hiding the focused widget would pass
    // the focus along the window's chain, and the window would scroll to show where it went.
    if (hadFocus)
        m_gridWidget->setFocus(Qt::OtherFocusReason);
    m_editor->hide();
}

void GridEditor::load()
{
    const db::TField *field = m_grid.currentField();
    const auto *string = qobject_cast<const db::TStringField *>(field);
    m_editor->setNumeric(qobject_cast<const db::TFloatField *>(field) != nullptr);
    m_editor->setLimit(string ? string->size() : 0);
    m_editor->load(field ? field->displayText() : QString());
}

void GridEditor::place()
{
    if (!isOpen())
        return;
    const QRect cell = m_grid.currentCellRect();
    if (cell.isEmpty())
        close();
    else
        m_editor->setGeometry(cell);
}

void GridEditor::updateData()
{
    if (!isModified())
        return;
    if (db::TField *field = m_grid.currentField())
        field->setText(m_editor->text());
    m_editor->setUnmodified();
}

void GridEditor::closeOnMove()
{
    if (!isOpen() || m_editor->isModified())
        return;
    if (m_grid.keepsEditorOpen()) {
        load();
        place();
    } else {
        close();
    }
}

} // namespace ui
