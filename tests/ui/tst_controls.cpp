/*
 * Drives labels, data-aware texts and buttons directly and checks their boxes, painted pixels,
 * shown text, clicks and accessibility data. Cases with data create a table through a fixture
 * first and then connect a text to the table's source, so that opening, moving and closing the
 * table is what changes the text. Click cases hand a recording object's event to the button and
 * read back the senders it gathered. Pixel cases grab the widget into an image and reduce it to
 * the box of pixels that differ from the background.
 */
#include "ui/button.h"
#include "ui/dbtext.h"
#include "ui/label.h"

#include "countrytable.h"
#include "db/displaytext.h"
#include "fixture.h"

#include <QAccessible>
#include <QImage>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

// Records the senders of the clicks it handles.
class Handler : public QObject
{
    Q_OBJECT
public:
    QList<QObject *> senders;
    Q_INVOKABLE void Click(QObject *Sender) { senders.append(Sender); }

    // The method is looked up by its normalized signature, so the string has to follow any change
    // to the name or parameter of Click. With no match indexOfMethod() returns -1 and the event
    // would hold an invalid method.
    TNotifyEvent event()
    {
        return TNotifyEvent(this,
                            metaObject()->method(metaObject()->indexOfMethod("Click(QObject*)")));
    }
};

// The area of image whose pixels differ from the colour of its top-left corner.
QRect inkBounds(const QImage &image)
{
    // Nothing may be drawn at (0, 0), or the text's colour would be taken for the background.
    const QRgb background = image.pixel(0, 0);
    // Starts null. Uniting a null rectangle with a pixel gives that pixel, and each later one
    // stretches the box, so an image of one colour returns a null rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// True when the label's box is one line of its text high and as wide as the text (fractional
// advances round up).
bool fitsText(const QLabel &label)
{
    const QFontMetrics metrics(label.font());
    // The advance is a rounded integer while the label may round the same width up, hence the
    // extra pixel allowed below.
    const int advance = metrics.horizontalAdvance(label.text());
    return label.height() == metrics.height() &&
           (label.width() == advance || label.width() == advance + 1);
}

TFont boldFont()
{
    TFont font;
    font.height = -15;
    font.style = TFont::fsBold;
    return font;
}

} // namespace

// Labels, data-aware texts and buttons.
class tst_Controls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row. The expected texts are written with a point, such
    // as 1580.5, whatever the locale of the machine.
    void init() { db::readDecimalSeparator(QLocale::c()); }

    void shouldFitAutoSizedLabelToItsTextKeepingItsLeftEdge();
    void shouldFitAutoSizedLabelOnlyOnceLoaded();
    void shouldKeepTheBoxOfALabelWithoutAutoSize();
    void shouldFillTheLabelsBoxAndDrawTextAtTheTop_data();
    void shouldFillTheLabelsBoxAndDrawTextAtTheTop();
    void shouldShowMarkupAndAmpersandsInALabelAsTheyAre();
    void shouldShowTheDbTextsFieldInTheCurrentRow();
    void shouldLeaveDbTextEmptyForAFieldTheDataSetLacks();
    void shouldCallTheButtonsHandlerOnClick_data();
    void shouldCallTheButtonsHandlerOnClick();
    void shouldExposeControlsTextAndRoleToAssistiveTechnology();
};

void tst_Controls::shouldFitAutoSizedLabelToItsTextKeepingItsLeftEdge()
{
    TLabel label;
    label.setGeometry(238, 475, 10, 10);
    label.setCaption(u"Solution 1 : SQL"_s);
    // The width of the laid-out line, whose fractional advances round up.
    const auto lineWidth = [&label] {
        // Reads the label's font and text at each call, so the same lambda gives the new width
        // once the font has changed.
        return QFontMetrics(label.font()).size(Qt::TextSingleLine, label.text()).width();
    };
    // The 10 by 10 box has given way to the size of the text, while the corner at 238, 475 has
    // stayed.
    QCOMPARE(label.geometry(), QRect(238, 475, lineWidth(), QFontMetrics(label.font()).height()));
    QVERIFY(lineWidth() >= QFontMetrics(label.font()).horizontalAdvance(label.text()));

    // When the font grows, so does the box
    const int regularWidth = label.width();
    label.setControlFont(boldFont());
    QCOMPARE(label.x(), 238);
    QCOMPARE(label.width(), lineWidth());
    QVERIFY(label.width() > regularWidth);
}

void tst_Controls::shouldFitAutoSizedLabelOnlyOnceLoaded()
{
    TLabel label;
    // From here until loaded() the label keeps the box it is given, although caption and font
    // change and auto-sizing is on by default.
    label.beginLoading();
    label.setGeometry(51, 462, 106, 16);
    label.setCaption(u"Amount of lines"_s);
    label.setControlFont(boldFont());
    QCOMPARE(label.geometry(), QRect(51, 462, 106, 16));

    label.loaded();
    // Fitting changes the size alone; the position set during loading stays.
    QCOMPARE(label.pos(), QPoint(51, 462));
    QVERIFY(fitsText(label));
}

void tst_Controls::shouldKeepTheBoxOfALabelWithoutAutoSize()
{
    TLabel label;
    // Comes before the caption, because a label that still sized itself would replace the 149 by
    // 18 box on the first change of text.
    label.setAutoSize(false);
    label.setGeometry(21, 483, 149, 18);
    label.setCaption(u"123456789"_s);
    label.setControlFont(boldFont());
    QCOMPARE(label.geometry(), QRect(21, 483, 149, 18));
}

void tst_Controls::shouldFillTheLabelsBoxAndDrawTextAtTheTop_data()
{
    QTest::addColumn<TAlignment>("alignment");
    QTest::newRow("left") << taLeftJustify;
    QTest::newRow("centred") << taCenter;
}

void tst_Controls::shouldFillTheLabelsBoxAndDrawTextAtTheTop()
{
    QFETCH(TAlignment, alignment);
    TLabel label;
    label.setAutoSize(false);
    // Much larger than two digits, so the far corner shows background and a centred text has its
    // middle near x = 60.
    label.setGeometry(0, 0, 120, 40);
    label.setColor(QColor(0, 255, 0));
    label.setTextAlignment(alignment);
    label.setCaption(u"00"_s);

    const QImage image = label.grab().toImage();
    // Opposite corners, (0, 0) and the last pixel (119, 39), show that the colour fills the whole
    // box. Image pixels match widget coordinates at a device pixel ratio of 1.
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(0, 255, 0));
    QCOMPARE(QColor(image.pixel(119, 39)), QColor(0, 255, 0));
    const QRect ink = inkBounds(image);
    // Without this check an undrawn text would pass as left-aligned, since a null rectangle has
    // its right and bottom edges at -1.
    QVERIFY(!ink.isNull());
    const QFontMetrics metrics(label.font());
    // Rows count from 0, so a line at the top lies in rows 0 to height - 1.
    QVERIFY2(ink.bottom() < metrics.height(), "the text is not at the top");
    // Left-aligned ink has to end within this width; centred ink may be 2 pixels off the middle,
    // for rounding and the blank space around the digits.
    const int textWidth = metrics.horizontalAdvance(u"00"_s);
    if (alignment == taCenter)
        QVERIFY(qAbs(ink.center().x() - 60) <= 2);
    else
        QVERIFY(ink.right() < textWidth);
}

void tst_Controls::shouldShowMarkupAndAmpersandsInALabelAsTheyAre()
{
    TLabel label;
    label.setCaption(u"<b>Fish & Chips</b>"_s);
    QVERIFY(fitsText(label));
    // Drawn as markup, the text would be far narrower than its characters.
    const QRect ink = inkBounds(label.grab().toImage());
    // The 4 pixels allow for the blank space at the sides of the first and last characters.
    QVERIFY(ink.width() >= label.width() - 4);
    QCOMPARE(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name),
             u"<b>Fish & Chips</b>"_s);
}

void tst_Controls::shouldShowTheDbTextsFieldInTheCurrentRow()
{
    // Given a country table of two rows and a text showing its area
    testing::Fixture fixture;
    // Values come in the order name, capital, area, population. The second row's null population
    // serves the check for null values below.
    fixture.aliasTo(fixture.createCountries(
        u"c"_s, {u"'Aland', 'Mariehamn', 1580.5, 29013"_s, u"'Zed', 'Z', 0.5, NULL"_s}));
    testing::CountryTable countries;
    TDBText text;
    // Naming the field while the table is closed is allowed and leaves the text empty.
    text.setDataField(u"Area"_s);
    text.setDataSource(countries.source);
    QCOMPARE(text.text(), QString());

    // When the table opens and moves on, the text follows its current row
    countries.table->open();
    QCOMPARE(text.text(), u"1580.5"_s);
    countries.table->next();
    QCOMPARE(text.text(), u"0.5"_s);

    // A null value and a closed table show nothing
    text.setDataField(u"Population"_s);
    QCOMPARE(text.text(), QString());
    // The same row has a name, which shows that the empty text before came from the null value and
    // not from a lost row.
    text.setDataField(u"Name"_s);
    QCOMPARE(text.text(), u"Zed"_s);
    countries.table->close();
    QCOMPARE(text.text(), QString());
}

void tst_Controls::shouldLeaveDbTextEmptyForAFieldTheDataSetLacks()
{
    testing::Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c"_s, {u"'Aland', 'Mariehamn', 1580, 29013"_s}));
    testing::CountryTable countries;
    // Here the table is open before the text is connected, the reverse of the test above, so the
    // text has to find its field without an opening to react to.
    countries.table->open();
    TDBText text;
    text.setDataSource(countries.source);
    text.setDataField(u"Continent"_s);
    // An unknown field name gives a null field and an empty text rather than an exception.
    QVERIFY(!text.field());
    QCOMPARE(text.text(), QString());
}

void tst_Controls::shouldCallTheButtonsHandlerOnClick_data()
{
    QTest::addColumn<Qt::Key>("key");
    // Counts the clicks caused by the key alone; the mouse click that follows adds one more.
    QTest::addColumn<int>("clicks");
    QTest::newRow("space clicks") << Qt::Key_Space << 1;
    QTest::newRow("enter does not") << Qt::Key_Return << 0;
    QTest::newRow("escape does not") << Qt::Key_Escape << 0;
}

void tst_Controls::shouldCallTheButtonsHandlerOnClick()
{
    QFETCH(Qt::Key, key);
    QFETCH(int, clicks);
    Handler handler;
    TButton button;
    button.setText(u"Calculate"_s);
    button.setOnClick(handler.event());
    // A QPushButton that is default or auto-default clicks on Enter, so both have to be off for
    // the row that expects 0.
    QVERIFY(!button.isDefault() && !button.autoDefault());

    QTest::keyClick(&button, key);
    QCOMPARE(handler.senders.size(), clicks);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The extra click also proves that the handler is connected in the rows where the key does
    // nothing: they go from 0 to 1, the space row from 1 to 2.
    QCOMPARE(handler.senders.size(), clicks + 1);
    QCOMPARE(handler.senders.last(), &button);
}

void tst_Controls::shouldExposeControlsTextAndRoleToAssistiveTechnology()
{
    testing::Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c"_s, {u"'Aland', 'Mariehamn', 1580, 29013"_s}));
    testing::CountryTable countries;
    countries.table->open();
    // Declared after the table, so it is destroyed first and takes the text with it while the
    // source still exists.
    QWidget window;
    auto *label = new TLabel(&window);
    label->setCaption(u"Amount of lines"_s);
    auto *text = new TDBText(&window);
    text->setDataSource(countries.source);
    text->setDataField(u"Population"_s);
    auto *button = new TButton(&window);
    button->setText(u"Quit"_s);

    // The accessible name is the caption for the label and button, but the current field value for
    // the data-aware text.
    const std::tuple<QWidget *, QAccessible::Role, QString> expected[] = {
        {label, QAccessible::StaticText, u"Amount of lines"_s},
        {text, QAccessible::StaticText, u"29013"_s},
        {button, QAccessible::Button, u"Quit"_s},
    };
    for (const auto &[widget, role, name] : expected) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }
}

QTEST_MAIN(tst_Controls)
#include "tst_controls.moc"
