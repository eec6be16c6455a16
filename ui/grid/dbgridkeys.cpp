// The data grid's keys and moves, its cell editor and its row changes.

#include "dbgrid.h"

#include "celleditor.h"

#include "ui/notifyevent.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace ui {

bool TDBGrid::event(QEvent *event)
{
    // The widget would take Tab to pass the focus on before it reaches keyPressEvent().
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            bool handled = true; // a key whose action failed is spent: its error was shown
            runReportingErrors([&] { handled = handleGridKey(key); });
            if (handled)
                return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    runReportingErrors([&] {
        if (handleGridKey(event))
            return;
        db::TDataSet *dataSet = activeDataSet();
        const QString text = event->text();
        const bool typing = (!text.isEmpty() && text.front().isPrint() &&
                             !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) ||
                            event->key() == Qt::Key_Backspace;
        if (dataSet && typing && m_options.testFlag(dgEditing)) {
            // Typing into an empty table starts its first row, as Insert does.
            if (dataSet->isEmpty()) {
                if (!canModify())
                    return;
                insertRow();
            }
            // Keys typed before the editor took the focus still belong to it.
            if (!isEditorOpen())
                showEditor();
            if (isEditorOpen())
                QCoreApplication::sendEvent(editor(), event);
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
    });
}

bool TDBGrid::handleGridKey(QKeyEvent *event)
{
    if (!activeDataSet())
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool editing = isEditorOpen();
    switch (event->key()) {
    case Qt::Key_Up:
        move(ctrl ? GridMove::FirstShown : GridMove::Up);
        return true;
    case Qt::Key_Down:
        move(ctrl ? GridMove::LastShown : GridMove::Down);
        return true;
    case Qt::Key_PageUp:
        move(ctrl ? GridMove::FirstShown : GridMove::PageUp);
        return true;
    case Qt::Key_PageDown:
        move(ctrl ? GridMove::LastShown : GridMove::PageDown);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (event->modifiers() & Qt::AltModifier)
            return false;
        const bool forward =
            event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        if (ctrl) {
            passFocus(forward);
            return true;
        }
        if (!m_options.testFlag(dgTabs))
            return false;
        move(forward ? GridMove::NextCell : GridMove::PreviousCell);
        return true;
    }
    case Qt::Key_Escape:
        escape();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (editing) {
            updateData();
            m_editing->close();
        } else {
            showEditor();
        }
        return true;
    case Qt::Key_Delete:
        if (!ctrl)
            return false;
        deleteRow();
        return true;
    default:
        break;
    }
    if (editing) // the editor moves its caret with the remaining keys
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
        move(ctrl ? GridMove::FirstColumn : GridMove::Left);
        return true;
    case Qt::Key_Right:
        move(ctrl ? GridMove::LastColumn : GridMove::Right);
        return true;
    case Qt::Key_Home:
        move(ctrl ? GridMove::First : GridMove::FirstColumn);
        return true;
    case Qt::Key_End:
        move(ctrl ? GridMove::Last : GridMove::LastColumn);
        return true;
    case Qt::Key_Insert:
        if (!ctrl)
            insertRow();
        return true;
    case Qt::Key_F2:
        if (ctrl)
            return false;
        showEditor();
        return true;
    default:
        return false;
    }
}

bool TDBGrid::move(GridMove move, int count)
{
    db::TDataSet *dataSet = activeDataSet();
    if (!dataSet)
        return false;
    const int last = int(m_columns.size()) - 1;
    const auto moveRows = [dataSet](int distance) {
        return distance != 0 && dataSet->moveBy(distance) != 0;
    };
    switch (move) {
    case GridMove::Up:
        return moveUp();
    case GridMove::Down:
        return moveDown(true);
    case GridMove::NextRow:
        return moveDown(false);
    case GridMove::RowsUp:
        return moveRows(-count);
    case GridMove::RowsDown:
        return moveRows(count);
    case GridMove::PageUp:
        return moveRows(-visibleRowCount());
    case GridMove::PageDown:
        return moveRows(visibleRowCount());
    case GridMove::FirstShown:
        return moveRows(-currentRow());
    case GridMove::LastShown:
        return moveRows(shownRowCount() - 1 - currentRow());
    case GridMove::First:
        dataSet->first();
        return true;
    case GridMove::Last:
        dataSet->last();
        return true;
    case GridMove::Left:
        setCurrentColumn(m_column - 1);
        return true;
    case GridMove::Right:
        setCurrentColumn(m_column + 1);
        return true;
    case GridMove::FirstColumn:
        setCurrentColumn(0);
        return true;
    case GridMove::LastColumn:
        setCurrentColumn(last);
        return true;
    case GridMove::NextCell:
        return moveToNextCell(true);
    case GridMove::PreviousCell:
        return moveToNextCell(false);
    }
    return false;
}

bool TDBGrid::canModify() const
{
    const db::TDataSet *dataSet = activeDataSet();
    return dataSet && m_options.testFlag(dgEditing) && !m_readOnly && dataSet->canModify();
}

bool TDBGrid::beginEdit()
{
    db::TDataSet *dataSet = activeDataSet();
    if (!dataSet)
        return false;
    if (dataSet->state() == db::DataSetState::Edit || dataSet->state() == db::DataSetState::Insert)
        return true;
    if (!canModify() || !dataSource()->autoEdit())
        return false;
    dataSet->edit();
    return true;
}

bool TDBGrid::isUntouchedNewRow() const
{
    const db::TDataSet *dataSet = activeDataSet();
    return dataSet && dataSet->state() == db::DataSetState::Insert && !dataSet->isModified() &&
           !m_editing->isModified();
}

bool TDBGrid::isNewRowAtEnd() const
{
    const db::TDataSet *dataSet = activeDataSet();
    return dataSet && dataSet->state() == db::DataSetState::Insert && dataSet->isEof();
}

bool TDBGrid::moveDown(bool append)
{
    db::TDataSet *dataSet = activeDataSet();
    if (isUntouchedNewRow()) {
        // An empty new row goes again when left downwards; at the end there is nowhere to go.
        if (isNewRowAtEnd())
            return false;
        dataSet->cancel();
        return true;
    }
    const bool wasNewRow = dataSet->state() == db::DataSetState::Insert;
    const bool moved = dataSet->moveBy(1) > 0;
    if (append && dataSet->isEof() && canModify()) {
        dataSet->append();
        return true;
    }
    return moved || wasNewRow;
}

bool TDBGrid::moveUp()
{
    db::TDataSet *dataSet = activeDataSet();
    if (isUntouchedNewRow() && isNewRowAtEnd()) {
        dataSet->cancel();
        return true;
    }
    const bool wasNewRow = dataSet->state() == db::DataSetState::Insert;
    return dataSet->moveBy(-1) > 0 || wasNewRow;
}

bool TDBGrid::moveToNextCell(bool forward)
{
    const int last = int(m_columns.size()) - 1;
    if (forward && m_column < last) {
        setCurrentColumn(m_column + 1);
        return true;
    }
    if (!forward && m_column > 0) {
        setCurrentColumn(m_column - 1);
        return true;
    }
    // Past the row's last or first cell Tab goes on in the next or previous row, where Down or
    // Up would go (dropping an untouched new row on the way); with no row to go to, it leaves
    // the grid. An untouched new row at the end keeps it.
    if (!(forward ? moveDown(true) : moveUp()) &&
        activeDataSet()->state() != db::DataSetState::Insert) {
        focusNextPrevChild(forward);
        return false;
    }
    setCurrentColumn(forward ? 0 : last);
    return true;
}

void TDBGrid::passFocus(bool forward)
{
    // The focus chain is followed from the grid: backwards from its editor it would only come
    // back to the grid. Leaving hands over what was typed, as leaving with the mouse does.
    if (editor()->hasFocus())
        setFocus(Qt::OtherFocusReason);
    focusNextPrevChild(forward);
}

void TDBGrid::insertRow()
{
    if (!canModify())
        return;
    db::TDataSet *dataSet = activeDataSet();
    dataSet->checkBrowseMode();
    dataSet->insert();
}

void TDBGrid::deleteRow()
{
    db::TDataSet *dataSet = activeDataSet();
    if (!canModify() || dataSet->isEmpty())
        return;
    if (m_options.testFlag(dgConfirmDelete)) {
        QMessageBox box(QMessageBox::Question, u"Confirm"_s, u"Delete record?"_s,
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        box.setWindowModality(Qt::ApplicationModal);
        if (box.exec() != QMessageBox::Ok)
            return;
    }
    m_editing->close();
    dataSet->deleteRecord();
}

void TDBGrid::escape()
{
    db::TDataSet *dataSet = activeDataSet();
    if (m_editing->isModified())
        m_editing->load(); // the typed text goes; the row stays in edit mode
    else
        dataSet->cancel();
    m_editing->close();
}

// The cell editor

bool TDBGrid::isEditorOpen() const
{
    return m_editing->isOpen();
}

void TDBGrid::showEditor()
{
    m_editing->open();
}

void TDBGrid::updateData()
{
    m_editing->updateData();
}

void TDBGrid::setCurrentColumn(int column)
{
    column = std::clamp(column, 0, std::max(0, int(m_columns.size()) - 1));
    if (column == m_column)
        return;
    updateData();
    m_column = column;
    // Scroll the columns so that the current one is in view.
    QScrollBar *bar = horizontalScrollBar();
    const GridGeometry geometry = gridGeometry();
    const int left = geometry.columnLeft(column) + bar->value() - geometry.fixedWidth();
    const int available = viewport()->width() - geometry.fixedWidth();
    if (left < bar->value())
        bar->setValue(left);
    else if (left + m_columns.at(column).width > bar->value() + available)
        bar->setValue(left + m_columns.at(column).width - available);
    m_editing->closeOnMove();
    viewport()->update();
    notifyCurrentCellMoved();
}

void TDBGrid::editorFocusLost(Qt::FocusReason reason)
{
    // Another window taking the focus (such as an error box) does not leave the grid.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    const QWidget *next = QApplication::focusWidget();
    if (!next || next == this || next == editor())
        return;
    runReportingErrors([this] {
        db::TDataSet *dataSet = activeDataSet();
        if (!dataSet)
            return;
        try {
            updateData();
            if (m_options.testFlag(dgCancelOnExit) && isUntouchedNewRow())
                dataSet->cancel();
            m_editing->close();
        } catch (...) {
            // What was typed cannot be taken, so the grid is not left: the focus comes back
            // before the error is shown, and the user can correct the text or drop it with Esc.
            focusCurrentCell();
            throw;
        }
    });
}

bool TDBGrid::focusPendingRow()
{
    const db::TDataSet *dataSet = activeDataSet();
    if (!dataSet || !isVisible() || !isEnabled() ||
        (dataSet->state() != db::DataSetState::Edit &&
         dataSet->state() != db::DataSetState::Insert))
        return false;
    focusCurrentCell();
    return true;
}

void TDBGrid::cancelEditor()
{
    if (!isEditorOpen())
        return;
    m_editing->load();
    m_editing->close();
}

void TDBGrid::focusCurrentCell()
{
    if (isEditorOpen())
        editor()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

} // namespace ui
