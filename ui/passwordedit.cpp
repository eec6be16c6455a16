#include "passwordedit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cstring>

namespace ui {

namespace {

constexpr char16_t FirstStandIn = 0xe000;

// True when the key's text is for the edit to take, should no shortcut take the key first: as
// QLineEdit takes it (a character, with Shift or AltGr but not Ctrl alone).
bool isTyped(const QKeyEvent *event)
{
    const QString text = event->text();
    const Qt::KeyboardModifiers control =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return !text.isEmpty() && control != Qt::ControlModifier &&
           control != (Qt::ShiftModifier | Qt::ControlModifier) &&
           (text.front().isPrint() || text.front().isHighSurrogate());
}

} // namespace

PasswordEdit::PasswordEdit(QWidget *parent)
    : QLineEdit(parent), m_slots(engine::Secret::ofSize(Slots * sizeof(char32_t)))
{
    setEchoMode(QLineEdit::Password);
    setMaxLength(MaxLength);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

char32_t &PasswordEdit::slot(int index) const
{
    // The slots are the secret's bytes, which mmap aligns for any type.
    return reinterpret_cast<char32_t *>(const_cast<engine::Secret &>(m_slots).data())[index];
}

engine::Secret PasswordEdit::password() const
{
    const QString standIns = text();
    const auto at = [&](qsizetype i) {
        const int index = standIns.at(i).unicode() - FirstStandIn;
        return index >= 0 && index < Slots ? slot(index) : char32_t(standIns.at(i).unicode());
    };
    // The code points in order: the two halves of a character that came in two keys (as a
    // surrogate pair) make one, and a half alone is U+FFFD.
    const auto forEachCodePoint = [&](auto &&use) {
        for (qsizetype i = 0; i < standIns.size(); ++i) {
            char32_t c = at(i);
            if (QChar::isHighSurrogate(c) && i + 1 < standIns.size() &&
                QChar::isLowSurrogate(at(i + 1)))
                c = QChar::surrogateToUcs4(char16_t(c), char16_t(at(++i)));
            else if (QChar::isSurrogate(c))
                c = QChar::ReplacementCharacter;
            use(c);
        }
    };
    std::size_t size = 0;
    forEachCodePoint([&size](char32_t c) { size += engine::utf8Size(c); });
    engine::Secret typed = engine::Secret::ofSize(size);
    char *out = typed.data();
    forEachCodePoint([&out](char32_t c) { out = engine::appendUtf8(c, out); });
    return typed;
}

QString PasswordEdit::standInsFor(QString &text)
{
    QString standIns;
    for (qsizetype i = 0; i < text.size() && QLineEdit::text().size() + standIns.size() < MaxLength;
         ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (m_nextSlot == Slots) {
            renumber();
            if (m_nextSlot == Slots)
                break;
        }
        slot(m_nextSlot) = c;
        standIns.append(QChar(char16_t(FirstStandIn + m_nextSlot++)));
    }
    engine::wipe(text);
    return standIns;
}

void PasswordEdit::typeIn(QString &text)
{
    insert(standInsFor(text));
}

void PasswordEdit::renumber()
{
    const QString standIns = text();
    engine::Secret renumbered = engine::Secret::ofSize(Slots * sizeof(char32_t));
    auto *slots = reinterpret_cast<char32_t *>(renumbered.data());
    QString numbered;
    for (const QChar standIn : standIns) {
        const int index = standIn.unicode() - FirstStandIn;
        slots[numbered.size()] = index >= 0 && index < Slots ? slot(index) : standIn.unicode();
        numbered.append(QChar(char16_t(FirstStandIn + numbered.size())));
    }
    m_slots = std::move(renumbered);
    m_nextSlot = int(numbered.size());
    // A new text, and a new undo history: the old stand-ins mean nothing now.
    const int cursor = cursorPosition();
    setText(numbered);
    setCursorPosition(cursor);
}

void PasswordEdit::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
        QString pasted = QGuiApplication::clipboard()->text();
        typeIn(pasted);
        event->accept();
        return;
    }
    if (isReadOnly() || !isTyped(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The edit gets the key with stand-ins for its text: its shortcuts work as ever, and what it
    // types is the stand-ins. The key's own text is wiped.
    QString text = event->text();
    QKeyEvent standIn(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), standInsFor(text),
                      event->isAutoRepeat(), ushort(event->count()));
    QLineEdit::keyPressEvent(&standIn);
    event->setAccepted(standIn.isAccepted());
}

void PasswordEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        QString selected = QGuiApplication::clipboard()->text(QClipboard::Selection);
        typeIn(selected);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace ui
