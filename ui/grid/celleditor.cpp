#include "celleditor.h"

#include "ui/notifyevent.h"

#include "db/displaytext.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

bool isPrintable(const QString &text)
{
    return !text.isEmpty() && text.front().isPrint();
}

} // namespace

CellEditor::CellEditor(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    // The grid is the stop in the tab order; the editor only takes the focus the grid gives it.
    setFocusPolicy(Qt::ClickFocus);
    // The limit is the editor's own: the widget's would cut a longer text as it is loaded.
    setMaxLength(32767);
    connect(this, &QLineEdit::textEdited, this, &CellEditor::textEditedByUser);
}

void CellEditor::load(const QString &text)
{
    setText(text);
    m_accepted = text;
    m_modified = false;
}

bool CellEditor::typesText(const QKeyEvent *event)
{
    return isPrintable(event->text()) &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

qsizetype CellEditor::refusedCount(const QString &text) const
{
    if (!m_numeric)
        return 0;
    return std::count_if(text.begin(), text.end(), [](QChar c) {
        return !c.isDigit() && c != u'+' && c != u'-' && c != u'E' && c != u'e' &&
               c != db::decimalSeparator();
    });
}

bool CellEditor::fitsLimit(const QString &inserted) const
{
    const qsizetype length = text().size() - selectedText().size() + inserted.size();
    return m_limit <= 0 || length <= m_limit || length <= text().size();
}

bool CellEditor::mayChange()
{
    return !m_guard || m_guard();
}

void CellEditor::refuse()
{
    QApplication::beep();
    Q_EMIT refused();
}

void CellEditor::textEditedByUser(const QString &text)
{
    // Typed characters were checked before they reached the widget; every other change (a
    // deletion, paste, cut, undo or drop) is checked here, once it shows whether it changed the
    // text at all, and undone when it is not allowed. A text loaded with more than the limit,
    // or with what a number cannot hold, may still shrink; it may not get worse.
    const bool grew = text.size() > m_accepted.size();
    if (refusedCount(text) > refusedCount(m_accepted) ||
        (grew && m_limit > 0 && text.size() > m_limit)) {
        setText(m_accepted);
        refuse();
        return;
    }
    bool changing = false;
    runReportingErrors([&] { changing = mayChange(); });
    if (!changing) {
        setText(m_accepted); // a row that cannot be changed ignores the key, as it does typing
        return;
    }
    m_accepted = text;
    m_modified = true;
}

void CellEditor::keyPressEvent(QKeyEvent *event)
{
    // The keypad's decimal key means the decimal separator, whatever the keyboard layout says.
    const QString text = event->text();
    if (m_numeric && (event->modifiers() & Qt::KeypadModifier) &&
        (text == u"."_s || text == u","_s) && text.front() != db::decimalSeparator()) {
        QKeyEvent separator(event->type(), event->key(), event->modifiers(),
                            QString(db::decimalSeparator()), event->isAutoRepeat());
        keyPressEvent(&separator);
        event->setAccepted(separator.isAccepted());
        return;
    }
    runReportingErrors([&] {
        if (typesText(event)) {
            if (refusedCount(text) > 0) {
                refuse();
                return;
            }
            if (!fitsLimit(text) || !mayChange())
                return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

void CellEditor::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    Q_EMIT focusLost(event->reason());
}

} // namespace ui
