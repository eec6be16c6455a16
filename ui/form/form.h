#pragma once

#include "ui/font.h"

#include <QScrollArea>

namespace ui {

// A form: a top-level window whose controls and data components are declared in a form
// description, read when the form is loaded.
//
// Left, Top, Width and Height are the window's outer bounds, frame included; the form opens
// there on every screen. The description was laid out at PixelsPerInch with a text height
// (of "0" in the form's font) of TextHeight; on loading, the form's font is scaled to the
// screen's density and, when the text height then differs, every control is scaled with it
// (see scaleAtLoad()). Controls that no longer fit are reached through scroll bars while
// AutoScroll is on. Assistive technology reads it as a window named by its caption.
class TForm : public QScrollArea
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ outerWidth WRITE setOuterWidth)
    Q_PROPERTY(int Height READ outerHeight WRITE setOuterHeight)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(ui::TFont Font READ controlFont WRITE setControlFont)
    Q_PROPERTY(int PixelsPerInch READ pixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ textHeight WRITE setTextHeight)
    Q_PROPERTY(bool OldCreateOrder MEMBER m_oldCreateOrder)
    Q_PROPERTY(bool AutoScroll READ autoScroll WRITE setAutoScroll)
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // Loads the form from the description compiled into the program as the resource
    // ":/forms/<class name>.json". Throws EReadError when there is none; see the overload.
    void loadDescription();
    // Loads the form from description: reads it (FormReader), scales it to the screen, then
    // tells the form and every component that loading is complete, the form first, each
    // component after those nested in it, otherwise in description order. Throws what reading
    // or a component's loaded() raises (a table that cannot open), leaving the form half-built:
    // the caller destroys it.
    void loadDescription(const QByteArray &description);

    // The widget the controls lie on; it scrolls within the window.
    QWidget *clientArea() const { return widget(); }
    // The controls on the form, in creation order.
    QList<QWidget *> controls() const;

    int left() const;
    void setLeft(int left);
    int top() const;
    void setTop(int top);
    // The outer size, frame included, while shown; the designed value while hidden.
    int outerWidth() const;
    void setOuterWidth(int width);
    int outerHeight() const;
    void setOuterHeight(int height);
    QColor color() const;
    void setColor(const QColor &color);
    TFont controlFont() const;
    // The form's font; controls without a font of their own follow it.
    void setControlFont(const TFont &font);
    int pixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int ppi) { m_pixelsPerInch = ppi; }
    int textHeight() const { return m_textHeight; }
    void setTextHeight(int height) { m_textHeight = height; }
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool autoScroll);

    // Scales the loaded form to a screen of screenPpi: when it differs from PixelsPerInch,
    // the form's font height is scaled by their ratio; then, when the height of "0" in the
    // form's font (N) differs from TextHeight, every control's bounds are scaled by
    // N / TextHeight, and so is each own font of a control, through its size in points.
    // Column widths of grids and the window's own size do not change. Afterwards
    // PixelsPerInch and TextHeight hold the screen's values.
    void scaleAtLoad(int screenPpi);
    // The vertical density of the screen the form is on, in pixels per inch.
    int screenPixelsPerInch() const;

    // Asks whether the form may close: a row change still pending in one of its datasets is
    // posted first (an untouched new row is dropped). When posting fails, the sink of
    // reportCloseRefused() says whether the form closes without the change; when it stays
    // open, the row stays as typed.
    bool closeQuery();

protected:
    // Called first when loading is complete: sets the tab order of the controls by their
    // TabOrder.
    virtual void loaded();
    bool event(QEvent *event) override;
    // Closing is refused while a pending change cannot be posted.
    void closeEvent(QCloseEvent *event) override;

private:
    void applyOuterSize();
    void updateClientSize();

    QSize m_outerSize{320, 240};
    int m_pixelsPerInch = 96;
    int m_textHeight = 13;
    bool m_oldCreateOrder = false;
    bool m_autoScroll = true;
    bool m_outerSizeFramed = false;
};

} // namespace ui
