/*
 * A scroll bar that remembers how it looked when last painted and drops value changes that would
 * look the same. paintEvent records the look and sliderChange compares against it.
 */
#include "gridscrollbar.h"

#include <QSignalBlocker>
#include <QStyleOptionSlider>

namespace ui {

GridScrollBar::GridScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

void GridScrollBar::applyRange(const ScrollBarRange &range)
{
    const QSignalBlocker blocker(this);
    if (minimum() != range.minimum || maximum() != range.maximum)
        setRange(range.minimum, range.maximum);
    if (pageStep() != range.pageStep)
        setPageStep(range.pageStep);
    if (singleStep() != 1)
        setSingleStep(1);
    // Comes last because the slider bounds a value to its current range: 50 set while the maximum
    // is still 10 would become 10.
    setValue(range.value);
}

void GridScrollBar::sliderChange(SliderChange change)
{
    // Until the first paint there is nothing to compare with, so the change passes on.
    if (change == SliderValueChange && m_painted && look() == *m_painted)
        return;
    QScrollBar::sliderChange(change);
}

void GridScrollBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    m_painted = look();
}

GridScrollBar::Look GridScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

} // namespace ui
