#pragma once

#include "engine/secret.h"

#include <QLineEdit>

namespace ui {

// A masked line edit for a password whose characters never reach Qt's own storage: the edit
// holds one stand-in character (from Unicode's private use area) for each character typed,
// which is kept in a secret of its own (engine::Secret), so that neither the edit's text, its
// undo history nor the buffers it outgrew hold the password. Typing, editing keys, undo and
// pasting (the clipboard or, with the middle button, the selection) work as in any masked
// edit; dropping text and the context menu are not offered.
class PasswordEdit : public QLineEdit
{
public:
    explicit PasswordEdit(QWidget *parent = nullptr);

    // What was typed, as UTF-8; empty when nothing was.
    engine::Secret password() const;

    // How many characters the edit takes.
    static constexpr int MaxLength = 1024;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Keeps the characters of text, wipes it, and returns their stand-ins.
    QString standInsFor(QString &text);
    // Puts the characters in at the cursor (over the selection) and wipes text.
    void typeIn(QString &text);
    char32_t &slot(int index) const;
    // Numbers the characters kept anew, in their order, once every stand-in has been used.
    void renumber();

    // One slot for each stand-in character, U+E000 on; a slot is never used twice until
    // renumber(), so that undo and redo find their characters where they were.
    static constexpr int Slots = 0x1900;
    engine::Secret m_slots;
    int m_nextSlot = 0;
};

} // namespace ui
