#pragma once

#include <QString>

class QJsonValue;
class QWidget;

namespace ui {

// The properties that every control of a form has, whatever its class, and that the form
// reader sets on any widget: its bounds (Left, Top, Width and Height, in pixels of the form's
// client area) and its place in the form's tab order (TabOrder). A control class declares
// none of them; one that declares a property of such a name has its own set instead.

// True when name is one of the properties every control has.
bool isControlProperty(const QString &name);
// Sets such a property of control from a description's whole number. Throws EReadError when
// the value is no whole number.
void readControlProperty(QWidget *control, const QString &name, const QJsonValue &value);
// The place in the tab order given to control; -1, after those that have one, when none was.
int tabOrderOf(const QWidget *control);

} // namespace ui
