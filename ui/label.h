#pragma once

#include "enums.h"
#include "font.h"

#include <QLabel>

namespace ui {

// The common part of the text controls: an opaque box filled with its Color, its text drawn
// with its font at the top, on one line, placed horizontally by its Alignment, tabs expanded.
// Text is always plain: markup and "&" show as they are. Text whose colour would not be
// readable on the box (under a desktop colour scheme whose text colour suits its own window
// colour, not the box's) is drawn in black or white instead (see readableTextColor()).
//
// With AutoSize on, the box fits its width and height to the text after loading and whenever
// the text or font changes, keeping its left edge. While the form is being loaded, it keeps the
// size it was given.
class TCustomLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(ui::TAlignment Alignment READ textAlignment WRITE setTextAlignment)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(ui::TFont Font READ controlFont WRITE setControlFont)
    Q_PROPERTY(QString accessibleCaption READ accessibleCaption WRITE setAccessibleCaption)
public:
    TAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TAlignment alignment);
    bool autoSize() const { return m_autoSize; }
    // Turning AutoSize on fits the box at once (unless loading).
    void setAutoSize(bool autoSize);
    // The background; the parent's colour until one is set.
    QColor color() const;
    void setColor(const QColor &color);
    // The font; the parent's until one is set, after which the parent's changes no longer
    // reach the label.
    TFont controlFont() const;
    void setControlFont(const TFont &font);

    // What the text is, for assistive technology. When set, the accessible name is
    // "caption: text", or the caption alone while the text is empty, so that a screen reader
    // says which value it reads. Empty (the default): the accessible name is the text.
    QString accessibleCaption() const { return m_accessibleCaption; }
    void setAccessibleCaption(const QString &caption);

    // The form loader's notifications: loading has begun (sizes are kept as given), and has
    // completed (an auto-sized box fits its text).
    Q_INVOKABLE void beginLoading() { m_loading = true; }
    Q_INVOKABLE void loaded();

protected:
    TCustomLabel(QWidget *parent, bool autoSize);
    // Shows text; an auto-sized box fits it.
    void setDisplayText(const QString &text);
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitToText();
    void updateAccessibleName();

    TAlignment m_alignment = taLeftJustify;
    bool m_autoSize;
    bool m_loading = false;
    QString m_accessibleCaption;
};

// A label with a caption.
class TLabel : public TCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setCaption)
public:
    Q_INVOKABLE explicit TLabel(QWidget *parent = nullptr);

    // Sets the text; an auto-sized label fits it.
    void setCaption(const QString &caption) { setDisplayText(caption); }
};

} // namespace ui
