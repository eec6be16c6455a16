#pragma once

#include "scrollbarpolicy.h"

#include <QScrollBar>

#include <optional>

namespace ui {

// The vertical scroll bar of a data grid. It is repainted when its value moves the thumb (or
// reaches an end, where the arrows may change), not at every new value: on a long table most
// rows share a thumb place.
class GridScrollBar : public QScrollBar
{
public:
    explicit GridScrollBar(QWidget *parent);

    // Takes on a range without signalling; only the settings that changed are made, for each
    // setting repaints the bar.
    void applyRange(const ScrollBarRange &range);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look
    {
        QRect thumb;
        bool atMinimum;
        bool atMaximum;
        bool operator==(const Look &) const = default;
    };
    Look look() const;

    std::optional<Look> m_painted;
};

} // namespace ui
