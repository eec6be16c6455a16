/*
 * Filters the keys typed into a grid's cell editor before the line edit acts on them. A key is
 * offered to the grid first; one the grid leaves is checked for whether it would change the text,
 * then for its characters, and last the grid must agree to edit mode. Only then does QLineEdit
 * apply it, which sets the modified flag through textEdited.
 */
#include "inplaceedit.h"

#include "dbgrid.h"
#include "notifyevent.h"

#include "db/displaytext.h"

#include <QApplication>
#include <QKeyEvent>

namespace ui {

TInplaceEdit::TInplaceEdit(TDBGrid *grid, QWidget *parent) : QLineEdit(parent), m_grid(grid)
{
    setFrame(false);
    // The grid is the stop in the tab order; the editor only takes the focus the grid gives it.
    setFocusPolicy(Qt::ClickFocus);
    // textEdited is emitted for the user's edits but not for setText(), so load() does not mark
    // the text as modified.
    connect(this, &QLineEdit::textEdited, this, [this] { m_modified = true; });
}

void TInplaceEdit::load(const QString &text)
{
    setText(text);
    m_modified = false;
}

bool TInplaceEdit::changesText(const QKeyEvent *event) const
{
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
        event->matches(QKeySequence::DeleteStartOfWord) ||
        event->matches(QKeySequence::DeleteEndOfWord))
        return true;
    // Backspace counts with or without Ctrl. Delete with Ctrl does not count here, unless the
    // platform's word-deletion binding matched above.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return !(event->modifiers() & Qt::ControlModifier) || event->key() == Qt::Key_Backspace;
    const QString text = event->text();
    return !text.isEmpty() && text.front().isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool TInplaceEdit::isAccepted(const QString &text) const
{
    if (!m_numeric)
        return true;
    // Characters are judged singly, not as a number: "-" or "E" alone passes, since a number is
    // typed piece by piece.
    for (const QChar c : text) {
        if (!c.isDigit() && c != u'+' && c != u'-' && c != u'E' && c != u'e' &&
            c != db::decimalSeparator())
            return false;
    }
    return true;
}

bool TInplaceEdit::event(QEvent *event)
{
    // Tab belongs to the grid, which moves to the next cell.
    if (event->type() == QEvent::KeyPress) {
        // QWidget::event() uses Tab to move the focus before keyPressEvent() would see it, so it
        // must be caught here.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            bool handled = false;
            dispatchEvent([&] { handled = m_grid->editorKey(key); });
            if (handled)
                return true;
        }
    }
    return QLineEdit::event(event);
}

void TInplaceEdit::keyPressEvent(QKeyEvent *event)
{
    dispatchEvent([&] {
        if (m_grid->editorKey(event))
            return;
        if (changesText(event)) {
            const QString text = event->text();
            // Tested before beginEdit(), so a refused character does not put the row into edit
            // mode. Backspace and shortcuts carry no printable text and skip the test.
            if (!text.isEmpty() && text.front().isPrint() && !isAccepted(text)) {
                QApplication::beep();
                return;
            }
            if (!m_grid->beginEdit())
                return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

void TInplaceEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_grid->editorFocusOut(event);
}

} // namespace ui
