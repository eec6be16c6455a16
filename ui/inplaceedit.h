#pragma once

#include <QLineEdit>

namespace ui {

class TDBGrid;

// The editor a data grid opens on its current cell. It passes the keys that act on the grid
// (row moves, Tab, Esc, Enter, Ctrl+Delete) to the grid, asks the grid for edit mode before a
// keystroke changes the text (and drops the keystroke when the row cannot be changed), and in
// a number column refuses with a beep every printable character but digits, signs, "E" and the
// decimal separator.
class TInplaceEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TInplaceEdit(TDBGrid *grid, QWidget *parent);

    // Restricts typing to the characters of a number.
    void setNumeric(bool numeric) { m_numeric = numeric; }
    // True when the text was changed since it was last loaded from or given to the field.
    bool isModified() const { return m_modified; }
    // Shows a field's text; afterwards the editor is unmodified.
    void load(const QString &text);
    // Marks the text as given to the field.
    void setUnmodified() { m_modified = false; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool changesText(const QKeyEvent *event) const;
    bool isAccepted(const QString &text) const;

    TDBGrid *m_grid;
    bool m_numeric = false;
    bool m_modified = false;
};

} // namespace ui
