#pragma once

#include "notifyevent.h"

#include <QPushButton>

namespace ui {

// A push button with a caption and a click event. It is never a default button: Enter does
// not click it, Space does while it has the focus. The caption carries no accelerator key. A
// press that does not bring the focus to the button (the control that had it took it back, as
// a grid does whose typed text cannot be taken) does not click it.
class TButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(ui::TNotifyEvent OnClick READ onClick WRITE setOnClick)
public:
    Q_INVOKABLE explicit TButton(QWidget *parent = nullptr);

    TNotifyEvent onClick() const { return m_onClick; }
    // The handler called on each click; an error it raises is shown in the standard error
    // box.
    void setOnClick(const TNotifyEvent &handler) { m_onClick = handler; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    TNotifyEvent m_onClick;
};

} // namespace ui
