#include "gridscrollbar.h"

#include "dbgrid.h"
#include "notifyevent.h"

#include "db/dataset.h"

#include <QScrollBar>
#include <QStyleOptionSlider>

#include <optional>

namespace ui {

namespace {

// A scroll bar that is repainted when its value moves the thumb (or reaches an end, where the
// arrows may change), not at every new value: on a long table most rows share a thumb place.
class ThumbScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && m_painted && look() == *m_painted)
            return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        m_painted = look();
    }

private:
    struct Look
    {
        QRect thumb;
        bool atMinimum;
        bool atMaximum;
        bool operator==(const Look &) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }

    std::optional<Look> m_painted;
};

// Runs a reading of the bar's figures. The bar follows what the user does: a figure that
// cannot be read now (the database is locked or away) keeps its last value and is read again
// after the next move, for the failure is the user's action's to report, once.
template <typename Read> void quietly(Read &&read)
{
    try {
        read();
    } catch (const std::exception &) {
    }
}

} // namespace

TGridScrollBar::TGridScrollBar(TDBGrid *grid) : m_grid(grid)
{
    grid->setVerticalScrollBar(new ThumbScrollBar(Qt::Vertical, grid));
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar *bar = grid->verticalScrollBar();
    bar->setRange(0, 0);
    bar->setTracking(true);
    QObject::connect(bar, &QScrollBar::actionTriggered, grid,
                     [this](int action) { dispatchEvent([&] { this->action(action); }); });
    QObject::connect(bar, &QScrollBar::sliderReleased, grid,
                     [this] { dispatchEvent([&] { released(); }); });
}

void TGridScrollBar::schedule(bool recount)
{
    m_recount = m_recount || recount;
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        m_grid,
        [this] {
            m_pending = false;
            db::TDataSet *dataSet = m_grid->activeDataSet();
            if (std::exchange(m_recount, false)) {
                if (!dataSet || !dataSet->numbersRowsCheaply())
                    m_rowCount = 0;
                else
                    quietly([&] { m_rowCount = dataSet->recordCount(); });
            }
            update();
        },
        Qt::QueuedConnection);
}

void TGridScrollBar::update()
{
    QScrollBar *bar = m_grid->verticalScrollBar();
    const QSignalBlocker blocker(bar);
    // Each setting repaints the bar, even unchanged: only changes are made.
    const auto set = [bar](int minimum, int maximum, int pageStep, int value) {
        if (bar->minimum() != minimum || bar->maximum() != maximum)
            bar->setRange(minimum, maximum);
        if (bar->pageStep() != pageStep)
            bar->setPageStep(pageStep);
        if (bar->singleStep() != 1)
            bar->setSingleStep(1);
        bar->setValue(value);
    };
    db::TDataSet *dataSet = m_grid->activeDataSet();
    if (!dataSet) {
        set(0, 0, bar->pageStep(), 0);
        return;
    }
    if (dataSet->numbersRowsCheaply()) {
        qint64 number = bar->value();
        if (dataSet->state() != db::DataSetState::Insert)
            quietly([&] { number = dataSet->recNo(); });
        set(1, int(std::max<qint64>(1, m_rowCount)), m_grid->visibleRowCount(), int(number));
        return;
    }
    set(0, 4, 1, dataSet->isBof() ? 0 : dataSet->isEof() ? 4 : 2);
}

void TGridScrollBar::action(int action)
{
    db::TDataSet *dataSet = m_grid->activeDataSet();
    if (!dataSet)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        // Unlike the Down key, the arrow never appends a row at the end.
        if (m_grid->isUntouchedNewRow())
            m_grid->moveDown();
        else
            dataSet->next();
        break;
    case QAbstractSlider::SliderSingleStepSub:
        m_grid->moveUp();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        m_grid->moveRows(m_grid->visibleRowCount());
        break;
    case QAbstractSlider::SliderPageStepSub:
        m_grid->moveRows(-m_grid->visibleRowCount());
        break;
    case QAbstractSlider::SliderToMinimum:
        dataSet->first();
        break;
    case QAbstractSlider::SliderToMaximum:
        dataSet->last();
        break;
    default:
        return; // dragging the thumb moves nothing until it is released
    }
    // The bar shows where the dataset is, not where the action would have put the thumb.
    update();
    QScrollBar *bar = m_grid->verticalScrollBar();
    bar->setSliderPosition(bar->value());
}

void TGridScrollBar::released()
{
    db::TDataSet *dataSet = m_grid->activeDataSet();
    if (!dataSet)
        return;
    const int position = m_grid->verticalScrollBar()->sliderPosition();
    if (dataSet->numbersRowsCheaply()) {
        if (position >= m_rowCount)
            dataSet->last();
        else if (position <= 1)
            dataSet->first();
        else
            dataSet->setRecNo(position);
    } else {
        switch (position) {
        case 0:
            dataSet->first();
            break;
        case 1:
            m_grid->moveRows(-m_grid->visibleRowCount());
            break;
        case 3:
            m_grid->moveRows(m_grid->visibleRowCount());
            break;
        case 4:
            dataSet->last();
            break;
        default:
            break;
        }
    }
    update();
}

} // namespace ui
