/*
 * Keeps a one-line label's size, colours and accessible name in step with its text and font. Text,
 * font and AutoSize changes lead to fitToText(), which does nothing while loading or with AutoSize
 * off; loaded() lifts the first block and fits once. Painting is left to QLabel unless the text
 * colour is hard to read on the background.
 */
#include "label.h"

#include "appearance.h"
#include "color.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

Qt::Alignment horizontalAlignment(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

TCustomLabel::TCustomLabel(QWidget *parent, bool autoSize) : QLabel(parent), m_autoSize(autoSize)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // paintEvent() draws text only in its own branch, so the background has to be filled
    // beforehand.
    setAutoFillBackground(true);
    setAlignment(horizontalAlignment(m_alignment) | Qt::AlignTop);
}

void TCustomLabel::setTextAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    // setAlignment() replaces both directions at once, so the top alignment is given again.
    setAlignment(horizontalAlignment(alignment) | Qt::AlignTop);
}

void TCustomLabel::setAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    fitToText();
}

QColor TCustomLabel::color() const
{
    return colorOf(this);
}

void TCustomLabel::setColor(const QColor &color)
{
    applyColor(this, color);
}

TFont TCustomLabel::controlFont() const
{
    return fontOf(this);
}

void TCustomLabel::setControlFont(const TFont &font)
{
    applyFont(this, font);
}

void TCustomLabel::loaded()
{
    // Cleared first, because fitToText() returns early while the flag is set.
    m_loading = false;
    fitToText();
}

void TCustomLabel::setAccessibleCaption(const QString &caption)
{
    m_accessibleCaption = caption;
    updateAccessibleName();
}

void TCustomLabel::setDisplayText(const QString &text)
{
    // The text goes in first: both calls below read it back through text().
    setText(text);
    fitToText();
    updateAccessibleName();
}

void TCustomLabel::updateAccessibleName()
{
    if (m_accessibleCaption.isEmpty())
        return;
    // With caption "Total" and text "12" the name is "Total: 12"; with no text it is "Total".
    setAccessibleName(text().isEmpty() ? m_accessibleCaption
                                       : m_accessibleCaption + u": "_s + text());
}

void TCustomLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Qt also sends FontChange when an inherited font changes, so a label without its own font is
    // refitted too.
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void TCustomLabel::paintEvent(QPaintEvent *event)
{
    const QColor text = palette().color(foregroundRole());
    const QColor readable = readableTextColor(text, palette().color(backgroundRole()));
    if (readable == text) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as the label draws plain text, in the readable colour; the palette keeps the
    // declared one, which the Font property reports.
    QPalette shown = palette();
    // Changes a local copy. Setting the widget's palette here would schedule another repaint and
    // lose the declared colour.
    shown.setColor(foregroundRole(), readable);
    QPainter painter(this);
    // visualAlignment() swaps left and right in a right-to-left layout. The text flags match those
    // fitToText() measures with, so the drawn line fits the box.
    style()->drawItemText(&painter, contentsRect(),
                          int(QStyle::visualAlignment(layoutDirection(), alignment())) |
                              Qt::TextExpandTabs | Qt::TextSingleLine,
                          shown, isEnabled(), this->text(), foregroundRole());
}

void TCustomLabel::fitToText()
{
    if (!m_autoSize || m_loading)
        return;
    // The width is that of the laid-out line, which rounds fractional advances up, so the text
    // is never clipped; the height is one line without leading.
    const QFontMetrics metrics(font());
    // resize() keeps the top left corner, so a right-aligned or centred label also grows to the
    // right.
    resize(metrics.size(Qt::TextExpandTabs | Qt::TextSingleLine, text()).width(), metrics.height());
}

TLabel::TLabel(QWidget *parent) : TCustomLabel(parent, true) {}

} // namespace ui
