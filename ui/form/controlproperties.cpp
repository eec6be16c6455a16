/*
 * Handles the bounds and tab order that any widget can be given, using QWidget's own geometry
 * calls for the bounds and the property system for the tab order.
 */
#include "controlproperties.h"

#include "propertyvalue.h"

#include <QJsonValue>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

// Kept on the control as a dynamic property of the name the description gives.
constexpr const char *TabOrderProperty = "TabOrder";

} // namespace

bool isControlProperty(const QString &name)
{
    return name == u"Left"_s || name == u"Top"_s || name == u"Width"_s || name == u"Height"_s ||
           name == QLatin1StringView(TabOrderProperty);
}

// Expects a name that isControlProperty() accepts: whatever is not one of the four bounds is
// stored as the tab order.
void readControlProperty(QWidget *control, const QString &name, const QJsonValue &value)
{
    const int number = readWholeNumber(value);
    if (name == u"Left"_s)
        control->move(number, control->y());
    else if (name == u"Top"_s)
        control->move(control->x(), number);
    else if (name == u"Width"_s)
        control->resize(number, control->height());
    else if (name == u"Height"_s)
        control->resize(control->width(), number);
    else
        control->setProperty(TabOrderProperty, number);
}

int tabOrderOf(const QWidget *control)
{
    const QVariant order = control->property(TabOrderProperty);
    // An unset property reads as an invalid QVariant, which toInt() would turn into 0, a valid
    // place in the order.
    return order.isValid() ? order.toInt() : -1;
}

} // namespace ui
