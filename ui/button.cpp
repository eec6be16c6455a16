#include "button.h"

namespace ui {

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QAbstractButton::clicked, this,
            [this] { dispatchEvent([this] { m_onClick(this); }); });
}

} // namespace ui
