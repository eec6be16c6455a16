#include "celleditor.h"

#include "ui/notifyevent.h"

#include "db/displaytext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

bool isPrintable(const QString &text)
{
    return !text.isEmpty() && text.front().isPrint();
}

// The length of the text the first count characters of text take, where a character is what
// a user counts as one: an emoji, a flag or a letter with its accents.
qsizetype lengthOfCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count && end >= 0 && end < text.size(); ++i)
        end = finder.toNextBoundary();
    return end < 0 ? text.size() : end;
}

// The number of characters of text, counted as lengthOfCharacters() counts them.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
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
    const qsizetype now = characterCount(text());
    const qsizetype length = now - characterCount(selectedText()) + characterCount(inserted);
    return m_limit <= 0 || length <= m_limit || length <= now;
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
    if (refusedCount(text) > refusedCount(m_accepted)) {
        setText(m_accepted);
        refuse();
        return;
    }
    const QString taken = withinLimit(text);
    if (taken != text && taken == m_accepted) { // nothing of it fits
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
    m_accepted = taken;
    m_modified = true;
    if (taken != text) {
        const qsizetype caret = taken.size() - (text.size() - cursorPosition());
        setText(taken);
        setCursorPosition(int(caret));
        refuse();
    }
}

QString CellEditor::withinLimit(const QString &text) const
{
    const qsizetype length = characterCount(text);
    if (m_limit <= 0 || length <= m_limit || length <= characterCount(m_accepted))
        return text;
    // What was inserted ends at the caret: its beginning is kept, as much as fits beside the
    // text after the caret, but never less than the text before it that was there already.
    const qsizetype caret = cursorPosition();
    const QString after = text.mid(caret);
    const QString before = text.left(caret);
    qsizetype kept = 0;
    while (kept < before.size() && kept < m_accepted.size() && before[kept] == m_accepted[kept])
        ++kept;
    const qsizetype room = m_limit - characterCount(after);
    const qsizetype end = std::max(lengthOfCharacters(before, room), kept);
    return before.left(end) + after;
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
