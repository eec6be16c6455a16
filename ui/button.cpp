#include "button.h"

#include <QMouseEvent>

namespace ui {

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QAbstractButton::clicked, this,
            [this] { runReportingErrors([this] { m_onClick(this); }); });
}

void TButton::mousePressEvent(QMouseEvent *event)
{
    // The focus is given before the press arrives; when it is not here, the click would act on
    // what the user is still being asked to correct.
    if (event->button() == Qt::LeftButton && focusPolicy() & Qt::ClickFocus &&
        window()->focusWidget() != this) {
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

} // namespace ui
