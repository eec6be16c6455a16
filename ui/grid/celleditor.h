#pragma once

#include <QLineEdit>

#include <functional>

namespace ui {

// The editor a data grid opens on its current cell. It knows nothing of the grid: the grid
// takes the keys that act on it through an event filter, and gives the editor a guard that
// every change of its text, whether typed, pasted, cut, undone or dropped, must pass first; a
// change the guard refuses is undone.
//
// In a number column it refuses with a beep every printable character but digits, signs, "E",
// "e" and the locale's decimal separator; the other of "." and "," is refused like a letter,
// while the numeric keypad's decimal key types the locale's separator. A length limit stops
// the text from growing beyond it but never cuts a longer text that was loaded; of a paste or
// drop that would pass it, the beginning is kept, as much as fits, with one beep. The limit
// counts characters as a user does: an emoji, a flag or a letter with its accents is one.
class CellEditor : public QLineEdit
{
    Q_OBJECT
public:
    // Asked before the text changes; false refuses the change. An error it raises is reported
    // and refuses the change too.
    using ChangeGuard = std::function<bool()>;

    explicit CellEditor(QWidget *parent);

    void setChangeGuard(ChangeGuard guard) { m_guard = std::move(guard); }
    // Restricts typing to the characters of a number.
    void setNumeric(bool numeric) { m_numeric = numeric; }
    // The most characters the user can bring the text to; 0 for no limit.
    void setLimit(int limit) { m_limit = limit; }
    // True when the text was changed since it was last loaded from or given to the field.
    bool isModified() const { return m_modified; }
    // Shows a field's text whole, whatever the limit; afterwards the editor is unmodified.
    void load(const QString &text);
    // Marks the text as given to the field.
    void setUnmodified() { m_modified = false; }

Q_SIGNALS:
    // The editor lost the focus, for reason.
    void focusLost(Qt::FocusReason reason);
    // A keystroke, paste or drop was refused or cut, and the editor beeped; once for each.
    void refused();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    static bool typesText(const QKeyEvent *event);
    qsizetype refusedCount(const QString &text) const;
    bool fitsLimit(const QString &inserted) const;
    QString withinLimit(const QString &text) const;
    bool mayChange();
    void refuse();
    void textEditedByUser(const QString &text);

    ChangeGuard m_guard;
    QString m_accepted; // the text as loaded or last changed by the user
    int m_limit = 0;
    bool m_numeric = false;
    bool m_modified = false;
};

} // namespace ui
