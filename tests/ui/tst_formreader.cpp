/*
 * Feeds form descriptions in JSON to the form reader and checks what it builds on a small test
 * form. Each test wraps its components in a complete description, reads it into a fresh form and
 * then looks at the form's members or finds children by object name. The reader reaches the form
 * through its meta-object: pointer properties receive components of the same name, and an
 * invokable method serves as event handler. Faulty descriptions have to end in an exception whose
 * class and message match a table.
 */
#include "ui/button.h"
#include "ui/dbtext.h"
#include "ui/form/form.h"
#include "ui/form/formreader.h"
#include "ui/form/readerror.h"
#include "ui/label.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/table.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

// A form with two members and a handler, for descriptions to bind to.
class TTestForm : public TForm
{
    Q_OBJECT
    Q_PROPERTY(ui::TLabel *Label1 MEMBER Label1)
    Q_PROPERTY(ui::TButton *Button1 MEMBER Button1)
public:
    // Stays null until a component of this name is read, which is how the tests tell a bound
    // member from an unbound one.
    TLabel *Label1 = nullptr;
    TButton *Button1 = nullptr;
    QList<QObject *> clickSenders;

    // Q_INVOKABLE puts the method into the meta-object, where a description can refer to it by
    // name.
    Q_INVOKABLE void Button1Click(QObject *Sender) { clickSenders.append(Sender); }
};

namespace {

// A whole description of a TTestForm holding the components given as JSON text.
QByteArray description(const QByteArray &components)
{
    // The components go between the array's brackets as they are, so several have to be separated
    // by commas and need no brackets of their own. The class has to be that of the form read into,
    // and "Form" is the name that error messages show for the form.
    return R"({"name": "Form", "class": "TTestForm", "properties": {"Caption": "Test"},
              "components": [)" +
           components + "]}";
}

// Keeps the order of the list, since the order is what its caller checks.
QStringList namesOf(const QList<QObject *> &objects)
{
    QStringList names;
    for (const QObject *object : objects)
        names.append(object->objectName());
    return names;
}

} // namespace

// Reading form descriptions: components, properties, references, events and errors.
class tst_FormReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldCreateComponentsWithTheirProperties();
    void shouldBindComponentsToTheFormsMembersByName();
    void shouldResolveReferencesToComponentsDescribedLater();
    void shouldBindEventsToTheFormsHandlers();
    void shouldJoinNestedFieldsToTheirDataSetInOrder();
    void shouldListComponentsForLoadingNestedOnesFirst();
    void shouldRejectFaultyDescriptions_data();
    void shouldRejectFaultyDescriptions();
};

void tst_FormReader::shouldCreateComponentsWithTheirProperties()
{
    TTestForm form;
    // The reader takes two objects: controls become children of the client area, while components
    // without a window belong to the form.
    FormReader(&form, form.clientArea())
        .read(description(R"({"name": "Label1", "class": "TLabel", "properties": {
            "Left": 21, "Top": 483, "Width": 149, "Height": 18, "Caption": "0",
            "AutoSize": false, "Alignment": "taCenter", "Color": "clOlive",
            "Font": {"Name": "MS Sans Serif", "Height": -15, "Style": ["fsBold"]}}})"));

    // The name and caption come from the outer description and not from the label.
    QCOMPARE(form.objectName(), u"Form"_s);
    QCOMPARE(form.windowTitle(), u"Test"_s);
    TLabel *label = form.Label1;
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), form.clientArea());
    // Caption stands before AutoSize in the text. Were the label fitted to "0" in between, the 149
    // by 18 box would be lost.
    QCOMPARE(label->geometry(), QRect(21, 483, 149, 18));
    QCOMPARE(label->text(), u"0"_s);
    QCOMPARE(label->textAlignment(), taCenter);
    // The colour name clOlive stands for red 128, green 128 and blue 0.
    QCOMPARE(label->color(), QColor(128, 128, 0));
    // A negative height gives the font's size in pixels, so -15 becomes 15.
    QCOMPARE(label->font().pixelSize(), 15);
    QVERIFY(label->font().bold());
}

void tst_FormReader::shouldBindComponentsToTheFormsMembersByName()
{
    TTestForm form;
    FormReader(&form, form.clientArea()).read(description(R"({"name": "Other", "class": "TLabel"},
                             {"name": "Button1", "class": "TButton"})"));
    // A component that matches no member is accepted and leaves the members alone.
    QVERIFY(!form.Label1);
    QVERIFY(form.Button1);
    QCOMPARE(form.Button1->objectName(), u"Button1"_s);
}

void tst_FormReader::shouldResolveReferencesToComponentsDescribedLater()
{
    TTestForm form;
    // Each component refers to one described after it, Text1 to Source1 and Source1 to Table1. A
    // reference can therefore be resolved only once its target has been created.
    FormReader(&form, form.clientArea()).read(description(R"(
            {"name": "Text1", "class": "TDBText", "properties": {"DataSource": "Source1"}},
            {"name": "Source1", "class": "TDataSource", "properties": {"DataSet": "Table1"}},
            {"name": "Table1", "class": "TTable"})"));
    auto *text = form.findChild<TDBText *>(u"Text1"_s);
    auto *source = form.findChild<db::TDataSource *>(u"Source1"_s);
    QVERIFY(text && source);
    QCOMPARE(text->dataSource(), source);
    QCOMPARE(source->dataSet(), form.findChild<db::TTable *>(u"Table1"_s));
    // A data source is no widget, so its parent is the form itself and not the client area.
    QCOMPARE(source->parent(), &form);
}

void tst_FormReader::shouldBindEventsToTheFormsHandlers()
{
    TTestForm form;
    FormReader(&form, form.clientArea()).read(description(R"({"name": "Button1", "class": "TButton",
                               "properties": {"OnClick": "Button1Click"}})"));
    // The description gives a method name, and the event bound to it reports the same name.
    QCOMPARE(form.Button1->onClick().methodName(), u"Button1Click"_s);
    form.Button1->click();
    // The handler ran once and received the button as its sender.
    QCOMPARE(form.clickSenders, QList<QObject *>{form.Button1});
}

void tst_FormReader::shouldJoinNestedFieldsToTheirDataSetInOrder()
{
    TTestForm form;
    FormReader(&form, form.clientArea())
        .read(description(R"({"name": "Table1", "class": "TTable", "components": [
            {"name": "Table1Name", "class": "TStringField",
             "properties": {"FieldName": "Name", "Size": 24}},
            {"name": "Table1Area", "class": "TFloatField", "properties": {"FieldName": "Area"}}]})"));
    auto *table = form.findChild<db::TTable *>(u"Table1"_s);
    QVERIFY(table);
    // Nesting the fields in the table's own component list is enough to join them; no DataSet
    // property is given.
    QCOMPARE(table->fields().size(), 2);
    // The position in the data set follows the order in the description.
    QCOMPARE(table->fields().at(0)->objectName(), u"Table1Name"_s);
    QCOMPARE(qobject_cast<db::TStringField *>(table->fields().at(0))->size(), 24);
    QCOMPARE(table->fields().at(1)->fieldName(), u"Area"_s);
    // The table holds the field, but the form is its parent in the object tree.
    QCOMPARE(table->fields().at(1)->parent(), &form);
}

void tst_FormReader::shouldListComponentsForLoadingNestedOnesFirst()
{
    TTestForm form;
    const QList<QObject *> order = FormReader(&form, form.clientArea())
                                       .read(description(R"({"name": "Label1", "class": "TLabel"},
                {"name": "Table1", "class": "TTable", "components": [
                    {"name": "Field1", "class": "TStringField"},
                    {"name": "Field2", "class": "TFloatField"}]},
                {"name": "Source1", "class": "TDataSource"})"));
    // Components keep the order of the text, except that nested ones come before the one holding
    // them: Field1 and Field2 precede Table1. Anyone who finishes loading in this order reaches a
    // table after its fields.
    QCOMPARE(namesOf(order),
             (QStringList{u"Label1"_s, u"Field1"_s, u"Field2"_s, u"Table1"_s, u"Source1"_s}));
}

void tst_FormReader::shouldRejectFaultyDescriptions_data()
{
    QTest::addColumn<QByteArray>("text");
    // One catch clause serves all rows, so this name is what tells a missing class from the other
    // read errors.
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown class") << description(R"({"name": "X1", "class": "TFoo"})")
                                   << u"EClassNotFound"_s << u"Class TFoo not found"_s;
    // The message starts with the path of component and property, here L.Captoin, so that a
    // misspelt name can be found in the description.
    QTest::newRow("unknown property")
        << description(R"({"name": "L", "class": "TLabel", "properties": {"Captoin": "x"}})")
        << u"EReadError"_s << u"Error reading L.Captoin: Property Captoin does not exist"_s;
    QTest::newRow("text for a number")
        << description(R"({"name": "L", "class": "TLabel", "properties": {"Left": "ten"}})")
        << u"EReadError"_s << u"Error reading L.Left: Invalid property value"_s;
    // The fraction is an error and is not cut to 1.
    QTest::newRow("fraction for a whole number")
        << description(R"({"name": "L", "class": "TLabel", "properties": {"Left": 1.5}})")
        << u"EReadError"_s << u"Error reading L.Left: Invalid property value"_s;
    QTest::newRow("unknown enumeration key")
        << description(
               R"({"name": "L", "class": "TLabel", "properties": {"Alignment": "taMiddle"}})")
        << u"EReadError"_s << u"Error reading L.Alignment: Invalid property value"_s;
    // One unknown member makes the whole set invalid, even though dgTitles is known.
    QTest::newRow("unknown set member")
        << description(R"({"name": "G", "class": "TDBGrid", "properties": {
                            "Options": ["dgTitles", "dgSparkles"]}})")
        << u"EReadError"_s << u"Error reading G.Options: Invalid property value"_s;
    QTest::newRow("unknown colour")
        << description(R"({"name": "L", "class": "TLabel", "properties": {"Color": "clMauve"}})")
        << u"EReadError"_s << u"Error reading L.Color: Invalid property value"_s;
    // For a property within a font the path stops at Font, and the rest of the message names the
    // misspelt key.
    QTest::newRow("unknown font property")
        << description(
               R"({"name": "L", "class": "TLabel", "properties": {"Font": {"Hieght": -14}}})")
        << u"EReadError"_s << u"Error reading L.Font: Property Hieght does not exist"_s;
    // Columns work like fonts: the path names the list, without the index of the faulty column.
    QTest::newRow("unknown column property")
        << description(R"({"name": "G", "class": "TDBGrid", "properties": {
                            "Columns": [{"FieldName": "Name", "Wide": 3}]}})")
        << u"EReadError"_s << u"Error reading G.Columns: Property Wide does not exist"_s;
    QTest::newRow("reference to nothing")
        << description(
               R"({"name": "T", "class": "TDBText", "properties": {"DataSource": "Nowhere"}})")
        << u"EReadError"_s << u"Error reading T.DataSource: component Nowhere not found"_s;
    // The name exists but belongs to a label, which gets a message of its own, different from that
    // for a missing component.
    QTest::newRow("reference to the wrong class")
        << description(R"({"name": "T", "class": "TDBText", "properties": {"DataSource": "L"}},
                          {"name": "L", "class": "TLabel"})")
        << u"EReadError"_s << u"Error reading T.DataSource: L is not a TDataSource"_s;
    // Handlers are looked up in the form, so the message names the form's class and not the
    // button's.
    QTest::newRow("unknown handler")
        << description(R"({"name": "B", "class": "TButton", "properties": {"OnClick": "Missing"}})")
        << u"EReadError"_s << u"Error reading B.OnClick: Method Missing not found in TTestForm"_s;
    // Names are unique across classes: the second L is refused although it is a button and the
    // first a label.
    QTest::newRow("two components of one name")
        << description(R"({"name": "L", "class": "TLabel"}, {"name": "L", "class": "TButton"})")
        << u"EReadError"_s << u"A component named L already exists"_s;
    // The form's member Label1 takes a TLabel. The name matches but the type does not, and the
    // path begins with the form's name.
    QTest::newRow("member of another class")
        << description(R"({"name": "Label1", "class": "TButton"})") << u"EReadError"_s
        << u"Error reading Form.Label1: TButton does not fit the form's member"_s;
    // A table takes nested fields but not a control; the message names both the holder and the
    // refused class.
    QTest::newRow("control nested in a dataset")
        << description(R"({"name": "Table1", "class": "TTable", "components": [
                            {"name": "L", "class": "TLabel"}]})")
        << u"EReadError"_s << u"Error reading L: Table1 cannot hold TLabel"_s;
    // With no name to build a path from, the message speaks of the description as a whole.
    QTest::newRow("component without a name")
        << description(R"({"class": "TLabel"})") << u"EReadError"_s
        << u"Invalid form description: a component without name"_s;
    // Written out in full, because the helper always puts in the class of the test form.
    QTest::newRow("description of another form")
        << QByteArray(R"({"name": "Form2", "class": "TForm2"})") << u"EReadError"_s
        << u"Invalid form description: it describes a TForm2, not a TTestForm"_s;
    // The text is 38 characters long, so the offset points just past its end, where the object
    // should have gone on.
    QTest::newRow("malformed text")
        << QByteArray(R"({"name": "Form", "class": "TTestForm",)") << u"EReadError"_s
        << u"Invalid form description: unterminated object at offset 38"_s;
}

void tst_FormReader::shouldRejectFaultyDescriptions()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, className);
    QFETCH(QString, message);
    // A new form for each row, so that no components from an earlier failure are left on it.
    TTestForm form;
    try {
        FormReader(&form, form.clientArea()).read(text);
        // Reached if nothing was thrown; without it a faulty description that was accepted would
        // pass the test.
        QFAIL("the description was read without error");
    } catch (const EReadError &error) {
        QCOMPARE(error.message(), message);
        QCOMPARE(error.className(), className);
    }
}

QTEST_MAIN(tst_FormReader)
#include "tst_formreader.moc"
