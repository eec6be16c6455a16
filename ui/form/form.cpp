/*
 * Builds a window from a JSON description, fits it to the screen and decides whether it may close.
 * The controls sit on a client widget inside a scroll area; loading reads and scales them, chains
 * the tab order, notifies the components and last measures the area that scrolling must cover. The
 * wanted outer size, frame included, is kept in m_outerSize, and event() applies it again once the
 * frame's margins are known. Closing first settles the datasets that are in edit or insert state.
 */
#include "form.h"

#include "controlproperties.h"
#include "formreader.h"
#include "readerror.h"
#include "scaling.h"

#include "ui/appearance.h"
#include "ui/notifyevent.h"

#include "db/dataset.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFile>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

// Assistive technology sees a form as a window with its caption, not as the scrolling area it
// is built on.
QAccessibleInterface *formAccessible(const QString &, QObject *object)
{
    auto *form = qobject_cast<TForm *>(object);
    // Returning nullptr for any other object lets Qt go on to the other installed factories.
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

} // namespace

TForm::TForm(QWidget *parent) : QScrollArea(parent)
{
    // A function-local static, so the factory is installed once however many forms are created.
    static const bool accessible = (QAccessible::installFactory(formAccessible), true);
    Q_UNUSED(accessible);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    auto *client = new QWidget;
    client->setAutoFillBackground(true);
    setWidget(client);
    setAutoScroll(true);
    resize(m_outerSize);
}

TForm::~TForm() = default;

void TForm::loadDescription()
{
    // metaObject() is virtual: the name is that of the most derived class with Q_OBJECT, namespace
    // included. While a base constructor runs it still names the base, so a derived form must load
    // from its own constructor or later.
    const QString path = u":/forms/%1.json"_s.arg(QString::fromLatin1(metaObject()->className()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(u"Form description %1 not found"_s.arg(path));
    loadDescription(file.readAll());
}

void TForm::loadDescription(const QByteArray &description)
{
    FormReader reader(this, clientArea());
    const QList<QObject *> components = reader.read(description);
    // Scaling precedes the load notifications, so that components see the final bounds, and
    // updateClientSize(), which measures them.
    scaleAtLoad(screenPixelsPerInch());
    loaded();
    for (QObject *component : components)
        notifyLoaded(component);
    updateClientSize();
}

QList<QWidget *> TForm::controls() const
{
    return clientArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

int TForm::left() const
{
    return pos().x();
}

void TForm::setLeft(int left)
{
    move(left, top());
}

int TForm::top() const
{
    return pos().y();
}

void TForm::setTop(int top)
{
    move(left(), top);
}

int TForm::outerWidth() const
{
    return isVisible() ? frameGeometry().width() : m_outerSize.width();
}

void TForm::setOuterWidth(int width)
{
    m_outerSize.setWidth(width);
    applyOuterSize();
}

int TForm::outerHeight() const
{
    return isVisible() ? frameGeometry().height() : m_outerSize.height();
}

void TForm::setOuterHeight(int height)
{
    m_outerSize.setHeight(height);
    applyOuterSize();
}

QColor TForm::color() const
{
    return colorOf(this);
}

void TForm::setColor(const QColor &color)
{
    applyColor(this, color);
}

TFont TForm::controlFont() const
{
    return fontOf(this);
}

void TForm::setControlFont(const TFont &font)
{
    applyFont(this, font);
}

void TForm::setAutoScroll(bool autoScroll)
{
    m_autoScroll = autoScroll;
    const Qt::ScrollBarPolicy policy = autoScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

int TForm::screenPixelsPerInch() const
{
    return qRound(screen()->logicalDotsPerInchY());
}

void TForm::scaleAtLoad(int screenPpi)
{
    if (screenPpi != m_pixelsPerInch) {
        TFont font = controlFont();
        font.height = fontHeightForScreen(font.height, screenPpi, m_pixelsPerInch);
        setControlFont(font);
    }
    // Measured after the form's font was replaced. The ratio of text heights, not of densities,
    // scales the bounds: from 13 to 16, a width of 130 becomes about 160. It can differ at an
    // unchanged density too, when another typeface stands in.
    const int textHeight = QFontMetrics(font()).height();
    if (textHeight != m_textHeight) {
        for (QWidget *control : controls()) {
            control->setGeometry(scaledBounds(control->geometry(), textHeight, m_textHeight));
            const int fontIndex = control->metaObject()->indexOfProperty("Font");
            if (fontIndex < 0 || !hasOwnFont(control))
                continue;
            const QMetaProperty property = control->metaObject()->property(fontIndex);
            TFont font = property.read(control).value<TFont>();
            font.height = scaledFontHeight(font.height, textHeight, m_textHeight, screenPpi);
            property.write(control, QVariant::fromValue(font));
        }
    }
    // These become the base of the next scaling, so repeating the call with the same density and
    // font changes nothing.
    m_pixelsPerInch = screenPpi;
    m_textHeight = textHeight;
}

void TForm::loaded()
{
    QList<std::pair<int, QWidget *>> ordered;
    for (QWidget *control : controls()) {
        const int tabOrder = tabOrderOf(control);
        if (control->focusPolicy() != Qt::NoFocus)
            ordered.append({tabOrder < 0 ? std::numeric_limits<int>::max() : tabOrder, control});
    }
    // Controls without a place were given the largest int and so go last; the stable sort keeps
    // equal places in child order. Places 2, -1, 0 come out as 0, 2, -1.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 1; i < ordered.size(); ++i)
        setTabOrder(ordered.at(i - 1).second, ordered.at(i).second);
}

bool TForm::event(QEvent *event)
{
    const bool result = QScrollArea::event(event);
    // Once m_outerSizeFramed is set, later shows and moves no longer resize the window, so a size
    // the user gave it stays.
    if (event->type() == QEvent::Show && !m_outerSizeFramed)
        applyOuterSize();
    // The window manager frames the window after it is shown, and moves it as it does.
    if (event->type() == QEvent::Move && !m_outerSizeFramed && windowHandle() &&
        !windowHandle()->frameMargins().isNull())
        applyOuterSize();
    return result;
}

void TForm::applyOuterSize()
{
    // The frame's size is known only once a window manager has framed the shown window; until
    // then the outer size is given to the window itself, and corrected once the frame appears.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // With margins of 4 left, right and below and 24 above, an outer size of 400x300 gives a
    // window of 392x272.
    resize(m_outerSize.width() - frame.left() - frame.right(),
           m_outerSize.height() - frame.top() - frame.bottom());
    if (!frame.isNull() && isVisible())
        m_outerSizeFramed = true;
}

void TForm::updateClientSize()
{
    QRect extent;
    for (const QWidget *control : controls())
        extent |= control->geometry();
    // right() is the last pixel inside, hence the 1: a control at 8 with width 100 ends at 107 and
    // needs 108. Without controls the null rectangle's -1 gives 0.
    clientArea()->setMinimumSize(std::max(0, extent.right() + 1), std::max(0, extent.bottom() + 1));
}

bool TForm::closeQuery()
{
    try {
        // The control with the focus hands over what was typed into it, as when leaving it.
        for (db::TDataSet *dataSet : findChildren<db::TDataSet *>()) {
            if (dataSet->state() == db::DataSetState::Edit ||
                dataSet->state() == db::DataSetState::Insert)
                dataSet->checkBrowseMode();
        }
        return true;
    } catch (...) {
        // An exception ends the loop, leaving the remaining datasets untouched, and the value
        // returned here decides whether the form closes.
        return reportCloseRefused(this);
    }
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (closeQuery())
        QScrollArea::closeEvent(event);
    else
        event->ignore();
}

} // namespace ui
