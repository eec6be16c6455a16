/*
 * Checks the main form against its description: component binding, geometry, fonts, colours, tab
 * order, accessible names, contrast, ways to end, and a start-up that fails. Before a case runs,
 * init() makes a fixture with a three-row country database, points the alias at it and has the
 * application create Form1, which opens its table while loading. The cases then read the global
 * Form1 directly, and cleanup() takes the form down before the fixture under it. Expected sizes
 * come in pairs, one for 120 ppi and one for 96, and atScreen() picks between them, so
 * initTestCase() first refuses other densities and a font of other measures.
 */
#include "app/unit1.h"

#include "ui/application.h"
#include "ui/color.h"
#include "ui/form/readerror.h"
#include "ui/form/scaling.h"

#include "db/displaytext.h"
#include "fixture.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

// The totals expected after Calculate come from these rows: areas 652090 + 28748 + 2381741 =
// 3062579, populations 37172386 + 2866376 + 42228429 = 82267191. A change here must be carried
// over to the accessible names expected below, and to the first row's name.
const QStringList CountryRows = {u"'Afghanistan', 'Kabul', 652090, 37172386"_s,
                                 u"'Albania', 'Tirana', 28748, 2866376"_s,
                                 u"'Algeria', 'Alger', 2381741, 42228429"_s};

int screenPpi()
{
    // Qt gives the density as a floating-point number; it is rounded because the callers compare
    // it exactly with 96 and 120.
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
}

// The designed value at 120 ppi, or the one on a 96-ppi screen.
template <typename T> T atScreen(T at120, T at96)
{
    // Anything other than 96 counts as 120, which holds only because initTestCase() has let no
    // third density through.
    return screenPpi() == 96 ? at96 : at120;
}

// The widgets that take the focus, in the order Tab visits them from first.
QList<QWidget *> tabChain(QWidget *first)
{
    // The first widget goes in without passing the filter below, so a caller must start from one
    // that takes the focus.
    QList<QWidget *> chain{first};
    // Qt's focus chain is a ring that also holds widgets Tab skips, such as labels. The walk ends
    // on coming back to the first widget.
    for (QWidget *w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus && w->isEnabled())
            chain.append(w);
    }
    return chain;
}

} // namespace

// The main window as its description makes it, at the density the test runs at (120 ppi, as
// designed, or 96 ppi).
class tst_MainForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each data row, not just each function, so every
    // row gets a form and a database of its own.
    void init();
    void cleanup();

    void shouldBindMembersInTheirDeclaredOrder();
    void shouldOpenWindowAtItsDesignedPlaceAndSize();
    void shouldPlaceControlsAtTheirScaledPlaces_data();
    void shouldPlaceControlsAtTheirScaledPlaces();
    void shouldFitAutoSizedLabelsToTheirCaptions_data();
    void shouldFitAutoSizedLabelsToTheirCaptions();
    void shouldGiveLabelsTheirColoursAndFonts();
    void shouldStartResultsAtZeroAndSqlTotalsEmpty();
    void shouldOpenTableWhenLoadedAndKeepQueryClosed();
    void shouldTabThroughGridCalculateQuit();
    void shouldExposeTheWindowAndItsTextsToAssistiveTechnology();
    void shouldKeepResultsReadableUnderAnyColourScheme_data();
    void shouldKeepResultsReadableUnderAnyColourScheme();
    void shouldEndTheEventLoopOnQuit();
    void shouldEndTheEventLoopWhenTheWindowCloses();
    void shouldLeaveNoWindowWhenStartUpCannotOpenTheTable_data();
    void shouldLeaveNoWindowWhenStartUpCannotOpenTheTable();

private:
    // Optional so that it can be built and destroyed once per case while the test object lives on.
    std::optional<testing::Fixture> m_fixture;
};

void tst_MainForm::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the cases, so a wrong density gives this one
    // message instead of a run of geometry mismatches.
    QVERIFY2(screenPpi() == 96 || screenPpi() == 120, "run at 96 or 120 ppi (QT_FONT_DPI)");
    TFont designed;
    designed.height = fontHeightForScreen(-14, screenPpi(), 120);
    // The label boxes and the form's text height expected below rest on these font metrics. With
    // another typeface installed they would be off for reasons that have nothing to do with the
    // form.
    QVERIFY2(QFontMetrics(designed.toQFont()).height() == atScreen(16, 13),
             "the stand-in for MS Sans Serif should measure 16 pixels at 120 ppi and 13 at 96 ppi "
             "(DejaVu Sans Condensed, package fonts-dejavu-extra)");
}

void tst_MainForm::init()
{
    // The C locale is used so that number texts do not depend on the machine's regional settings.
    db::readDecimalSeparator(QLocale::c());
    m_fixture.emplace();
    // The alias has to lead to the database before the form is created, as loading the form
    // already opens TablePays.
    m_fixture->aliasTo(m_fixture->createCountries(u"c"_s, CountryRows));
    // The start-up case creates the form itself, on a broken database. It is recognised by name,
    // so this text must change along with the slot's name. QByteArray makes the comparison one of
    // characters rather than of pointers.
    if (QByteArray(QTest::currentTestFunction()) !=
        "shouldLeaveNoWindowWhenStartUpCannotOpenTheTable")
        Application->createForm(Form1);
}

void tst_MainForm::cleanup()
{
    // The form goes first because its table is open on the fixture's database.
    Application->destroyForms();
    // Form1 is a global that would otherwise point at a destroyed form; the start-up case also
    // relies on finding it null.
    Form1 = nullptr;
    m_fixture.reset();
}

void tst_MainForm::shouldBindMembersInTheirDeclaredOrder()
{
    // The order matters as well as the names: the list is compared as a whole with the order in
    // which the meta-object holds the properties.
    const QStringList expected = {u"DBGrid1"_s,
                                  u"TablePays"_s,
                                  u"DataSourcePays"_s,
                                  u"ButtonCalculate"_s,
                                  u"LabelNoLines"_s,
                                  u"ButtonQuit"_s,
                                  u"Query1"_s,
                                  u"DBTextSumArea"_s,
                                  u"DataSource2"_s,
                                  u"Query1SUMOFarea"_s,
                                  u"DBTextSumPopulation"_s,
                                  u"Query1SUMOFpopulation"_s,
                                  u"Label3"_s,
                                  u"Label4"_s,
                                  u"LabelArea"_s,
                                  u"LabelPopulation"_s,
                                  u"TablePaysName"_s,
                                  u"TablePaysCapital"_s,
                                  u"TablePaysArea"_s,
                                  u"TablePaysPopulation"_s,
                                  u"Label2"_s,
                                  u"Label1"_s};
    const QMetaObject &meta = TForm1::staticMetaObject;
    QStringList members;
    // Starting at propertyOffset() leaves out the properties inherited from the base classes.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        members.append(QString::fromLatin1(property.name()));
        // A member that loading did not bind reads as null and is reported by its name. A bound
        // one must also carry the object name equal to the property's, which catches two members
        // swapped.
        const auto *component = property.read(Form1).value<QObject *>();
        QVERIFY2(component, property.name());
        QCOMPARE(component->objectName(), members.last());
    }
    QCOMPARE(members, expected);
    QCOMPARE(Form1->objectName(), u"Form1"_s);
}

void tst_MainForm::shouldOpenWindowAtItsDesignedPlaceAndSize()
{
    QCOMPARE(Form1->windowTitle(), u"Sum of field at DBGrid"_s);
    Form1->show();
    // The outer size includes the window frame, so the window has to be really on screen before it
    // is measured.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Place and outer size are expected to be the same at both densities, unlike the font measures
    // below, hence no atScreen() here.
    QCOMPARE(Form1->left(), 236);
    QCOMPARE(Form1->top(), 101);
    QCOMPARE(Form1->outerWidth(), 666);
    QCOMPARE(Form1->outerHeight(), 620);
    QCOMPARE(Form1->color(), *colorFromName(u"clBtnFace"_s));
    QCOMPARE(Form1->font().family(), u"MS Sans Serif"_s);
    QCOMPARE(Form1->font().pixelSize(), atScreen(14, 11));
    QCOMPARE(Form1->textHeight(), atScreen(16, 13));
    QCOMPARE(Form1->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

void tst_MainForm::shouldPlaceControlsAtTheirScaledPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("at120");
    QTest::addColumn<QRect>("at96");
    // The 96-ppi values follow the text height, 13/16, not 96/120, and it is the edges that are
    // scaled and rounded. ButtonQuit shows it: top 546 gives 443.6, so 444; bottom 546 + 29 = 575
    // gives 467.2, so 467; the height is then 467 - 444 = 23, where scaling 29 by itself would
    // give 24.
    const std::tuple<const char *, QRect, QRect> rows[] = {
        {"LabelNoLines", {21, 483, 149, 18}, {17, 392, 121, 15}},
        {"DBTextSumArea", {355, 475, 139, 18}, {288, 386, 113, 15}},
        {"DBTextSumPopulation", {496, 475, 134, 18}, {403, 386, 109, 15}},
        {"LabelArea", {355, 498, 139, 19}, {288, 405, 113, 15}},
        {"LabelPopulation", {496, 498, 134, 19}, {403, 405, 109, 15}},
        {"DBGrid1", {22, 16, 563, 430}, {18, 13, 457, 349}},
        {"ButtonCalculate", {109, 547, 196, 28}, {89, 444, 159, 23}},
        {"ButtonQuit", {356, 546, 197, 29}, {289, 444, 160, 23}},
    };
    for (const auto &[name, at120, at96] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << at120 << at96;
}

void tst_MainForm::shouldPlaceControlsAtTheirScaledPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, at120);
    QFETCH(QRect, at96);
    // Looked up by object name, so a control that is renamed or not created fails on the next line
    // instead of being dereferenced.
    auto *control = Form1->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), atScreen(at120, at96));
}

void tst_MainForm::shouldFitAutoSizedLabelsToTheirCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("at120");
    QTest::addColumn<QRect>("at96");
    // The designed boxes, and those that scaling them gives on a 96-ppi screen.
    QTest::newRow("Label1") << u"Label1"_s << QRect(51, 462, 106, 16) << QRect(41, 375, 87, 13);
    // Scaled by edges as above: left 474 gives 385, right 474 + 31 = 505 gives 410, so the width
    // is 25.
    QTest::newRow("Label2") << u"Label2"_s << QRect(474, 454, 31, 16) << QRect(385, 369, 25, 13);
    QTest::newRow("Label3") << u"Label3"_s << QRect(238, 475, 93, 16) << QRect(193, 386, 76, 13);
    QTest::newRow("Label4") << u"Label4"_s << QRect(238, 498, 108, 16) << QRect(193, 405, 88, 13);
}

void tst_MainForm::shouldFitAutoSizedLabelsToTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(QRect, at120);
    QFETCH(QRect, at96);
    auto *label = Form1->findChild<TLabel *>(name);
    QVERIFY(label);
    const QRect designed = atScreen(at120, at96);
    const QFontMetrics metrics(label->font());
    // The position must match exactly, while the size follows the caption in the font at hand and
    // is only held near the design below.
    QCOMPARE(label->pos(), designed.topLeft());
    QCOMPARE(label->height(), metrics.height());
    // The stand-in typeface keeps the layout: each caption takes about the designed room.
    constexpr int Slack = 3;
    // With a slack of 3, Label2 at 120 ppi may be 28 to 34 pixels wide for its designed 31.
    QVERIFY2(std::abs(label->width() - designed.width()) <= Slack &&
                 std::abs(label->height() - designed.height()) <= Slack,
             qPrintable(u"%1 x %2 for a box of %3 x %4"_s.arg(label->width())
                            .arg(label->height())
                            .arg(designed.width())
                            .arg(designed.height())));
    // Fractional advances, narrowed with the stand-in typeface, round up in the laid-out line.
    const int advance = metrics.horizontalAdvance(label->text());
    // A label narrower than its text would cut the caption; one more than 2 pixels wider has not
    // been fitted to it.
    QVERIFY2(label->width() >= advance && label->width() <= advance + 2,
             qPrintable(u"%1 for a text of %2"_s.arg(label->width()).arg(advance)));
}

void tst_MainForm::shouldGiveLabelsTheirColoursAndFonts()
{
    QCOMPARE(Form1->LabelNoLines->color(), *colorFromName(u"clGradientActiveCaption"_s));
    QCOMPARE(Form1->DBTextSumArea->color(), QColor(128, 128, 0));
    QCOMPARE(Form1->DBTextSumPopulation->color(), QColor(128, 128, 0));
    QCOMPARE(Form1->LabelArea->color(), QColor(0, 255, 0));
    QCOMPARE(Form1->LabelPopulation->color(), QColor(0, 255, 0));
    // Label3 stands for the labels without a colour of their own, which show the form's.
    QCOMPARE(Form1->Label3->color(), Form1->color());
    const QList<QWidget *> boldOnes = {
        Form1->LabelNoLines, Form1->LabelArea,     Form1->LabelPopulation,    Form1->Label1,
        Form1->Label2,       Form1->DBTextSumArea, Form1->DBTextSumPopulation};
    for (QWidget *bold : boldOnes) {
        QVERIFY2(bold->font().bold(), qPrintable(bold->objectName()));
        // One pixel above the form's own font at either density: 15 against 14 at 120 ppi, 12
        // against 11 at 96.
        QCOMPARE(bold->font().pixelSize(), atScreen(15, 12));
    }
    // Controls that declare no font must end up with the form's, already scaled; scaling it a
    // second time would show here.
    QCOMPARE(Form1->Label3->font(), Form1->font());
    QCOMPARE(Form1->ButtonQuit->font(), Form1->font());
    QCOMPARE(Form1->DBGrid1->titleFont().toQFont().pixelSize(), Form1->font().pixelSize());
    QCOMPARE(Form1->LabelNoLines->textAlignment(), taCenter);
    QCOMPARE(Form1->Label1->textAlignment(), taCenter);
    QCOMPARE(Form1->Label3->textAlignment(), taLeftJustify);
}

void tst_MainForm::shouldStartResultsAtZeroAndSqlTotalsEmpty()
{
    QCOMPARE(Form1->LabelNoLines->text(), u"0"_s);
    QCOMPARE(Form1->LabelArea->text(), u"0"_s);
    QCOMPARE(Form1->LabelPopulation->text(), u"0"_s);
    // These two show fields of Query1, which is still closed, so they are empty rather than "0"
    // like the labels that Calculate fills in itself.
    QCOMPARE(Form1->DBTextSumArea->text(), QString());
    QCOMPARE(Form1->DBTextSumPopulation->text(), QString());
    QCOMPARE(Form1->Label1->text(), u"Amount of lines"_s);
    QCOMPARE(Form1->Label2->text(), u"Sum"_s);
    QCOMPARE(Form1->Label3->text(), u"Solution 1 : SQL"_s);
    QCOMPARE(Form1->Label4->text(), u"Solution 2 : Buckle"_s);
    QCOMPARE(Form1->ButtonCalculate->text(), u"Calculate"_s);
    QCOMPARE(Form1->ButtonQuit->text(), u"Quit"_s);
}

void tst_MainForm::shouldOpenTableWhenLoadedAndKeepQueryClosed()
{
    // No case step has opened the table or shown the window: being active here is the work of
    // loading alone.
    QVERIFY(Form1->TablePays->isActive());
    QCOMPARE(Form1->TablePays->fields(),
             (QList<db::TField *>{Form1->TablePaysName, Form1->TablePaysCapital,
                                  Form1->TablePaysArea, Form1->TablePaysPopulation}));
    QCOMPARE(Form1->TablePaysName->displayText(), u"Afghanistan"_s);
    QCOMPARE(Form1->DBGrid1->dataSource()->dataSet(), Form1->TablePays);
    // All three rows fit in the buffer, so its count equals the table's.
    QCOMPARE(Form1->TablePays->bufferedRowCount(), CountryRows.size());

    // The query must stay closed until Calculate, or the SQL totals would be on show from the
    // start.
    QVERIFY(!Form1->Query1->isActive());
    QCOMPARE(Form1->Query1->sql(),
             QStringList{u"SELECT SUM(area), SUM(population) FROM COUNTRY"_s});
    QCOMPARE(Form1->Query1->fields(),
             (QList<db::TField *>{Form1->Query1SUMOFarea, Form1->Query1SUMOFpopulation}));
    QCOMPARE(Form1->DBTextSumArea->dataSource(), Form1->DataSource2);
    QCOMPARE(Form1->DataSource2->dataSet(), Form1->Query1);
    // Handlers are compared by method name, which tells a button wired to the wrong handler from
    // one wired to none, without running either.
    QCOMPARE(Form1->ButtonCalculate->onClick().methodName(), u"ButtonCalculateClick"_s);
    QCOMPARE(Form1->ButtonQuit->onClick().methodName(), u"ButtonQuitClick"_s);
}

void tst_MainForm::shouldTabThroughGridCalculateQuit()
{
    const QList<QWidget *> chain = tabChain(Form1->DBGrid1);
    // The whole list is compared, so a further control that starts taking the focus by Tab fails
    // here too.
    QCOMPARE(chain, (QList<QWidget *>{Form1->DBGrid1, Form1->ButtonCalculate, Form1->ButtonQuit}));
    QVERIFY(!Form1->ButtonCalculate->isDefault() && !Form1->ButtonCalculate->autoDefault());
    QVERIFY(!Form1->ButtonQuit->isDefault() && !Form1->ButtonQuit->autoDefault());
}

void tst_MainForm::shouldExposeTheWindowAndItsTextsToAssistiveTechnology()
{
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(Form1);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), u"Sum of field at DBGrid"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(Form1->DBGrid1)->text(QAccessible::Name),
             u"Countries"_s);
    const auto nameOf = [](QWidget *control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    };
    // The order of this list is that of the expected names in before and after below.
    const QList<QWidget *> results = {Form1->LabelNoLines, Form1->DBTextSumArea,
                                      Form1->DBTextSumPopulation, Form1->LabelArea,
                                      Form1->LabelPopulation};
    for (QWidget *control : Form1->controls()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        if (auto *label = qobject_cast<TCustomLabel *>(control)) {
            QCOMPARE(accessible->role(), QAccessible::StaticText);
            // A plain label is announced by its caption. The five results are left out because
            // their names also say which total they hold.
            if (!results.contains(label))
                QCOMPARE(nameOf(label), label->text());
        } else if (auto *button = qobject_cast<TButton *>(control)) {
            QCOMPARE(accessible->role(), QAccessible::Button);
            QCOMPARE(nameOf(button), button->text());
        }
    }

    // Each result says which total it is, before Calculate and after
    const QStringList before = {u"Amount of lines: 0"_s, u"Sum of area, Solution 1 (SQL)"_s,
                                u"Sum of population, Solution 1 (SQL)"_s,
                                u"Sum of area, Solution 2 (Buckle): 0"_s,
                                u"Sum of population, Solution 2 (Buckle): 0"_s};
    // The two SQL results have no colon and value yet, as their query is closed, while the other
    // three already read 0.
    QStringList names;
    for (QWidget *result : results)
        names.append(nameOf(result));
    QCOMPARE(names, before);
    Form1->ButtonCalculate->click();
    // Both solutions must come to the same sums over CountryRows, one through the query and one
    // through the loop over the table.
    const QStringList after = {u"Amount of lines: 3"_s, u"Sum of area, Solution 1 (SQL): 3062579"_s,
                               u"Sum of population, Solution 1 (SQL): 82267191"_s,
                               u"Sum of area, Solution 2 (Buckle): 3062579"_s,
                               u"Sum of population, Solution 2 (Buckle): 82267191"_s};
    names.clear();
    for (QWidget *result : results)
        names.append(nameOf(result));
    QCOMPARE(names, after);
}

void tst_MainForm::shouldKeepResultsReadableUnderAnyColourScheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("default scheme keeps the declared text colour") << false;
    QTest::newRow("dark scheme draws text that contrasts with the box") << true;
}

void tst_MainForm::shouldKeepResultsReadableUnderAnyColourScheme()
{
    QFETCH(bool, dark);
    // Given the window made under the colour scheme, with its results shown
    const QPalette original = QApplication::palette();
    // The palette belongs to the whole application and a failed check returns early, so a guard
    // puts it back for the cases that follow.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    if (dark) {
        QPalette scheme;
        scheme.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        scheme.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        scheme.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        scheme.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            scheme.setColor(role, QColor(0xfc, 0xfc, 0xfc));
        QApplication::setPalette(scheme);
        // init() made the form under the default palette; it is made again so that its colours are
        // worked out under the dark one from the start.
        Application->destroyForms();
        Application->createForm(Form1);
    }
    // Without results the two SQL boxes would be empty, and a box with no text has no ink to
    // measure.
    Form1->ButtonCalculate->click();

    // Then the text's strongest ink contrasts at least 4.5:1 with the box, and under the
    // default scheme it is the declared colour
    const QList<TCustomLabel *> boxes = {Form1->LabelNoLines, Form1->DBTextSumArea,
                                         Form1->DBTextSumPopulation, Form1->LabelArea,
                                         Form1->LabelPopulation};
    for (TCustomLabel *box : boxes) {
        const QImage image = box->grab().toImage();
        const QColor background = box->color();
        // Starting from the background means a contrast of 1:1, so a box in which nothing is drawn
        // fails the check below.
        QColor ink = background;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel(image.pixel(x, y));
                // Smoothed glyph edges are blends of text and background, with less contrast than
                // the text itself; keeping the strongest pixel finds the true text colour.
                if (contrastRatio(pixel, background) > contrastRatio(ink, background))
                    ink = pixel;
            }
        }
        const QString what =
            box->objectName() + u": ink "_s + ink.name() + u" on "_s + background.name();
        QVERIFY2(contrastRatio(ink, background) >= ReadableContrast, qPrintable(what));
        // Equality is exact, so at least one pixel of the text must be drawn in the full colour,
        // not just in a blend. Under the dark scheme the drawn colour may differ from the declared
        // one.
        if (!dark)
            QVERIFY2(ink == box->controlFont().color, qPrintable(what));
    }
    // And the declared colour itself is kept
    QCOMPARE(Form1->LabelArea->controlFont().color,
             QApplication::palette().color(QPalette::WindowText));
}

void tst_MainForm::shouldEndTheEventLoopOnQuit()
{
    bool shownWhileRunning = false;
    // A zero timer fires only once the event loop is running, so the click comes from inside
    // run(). If Quit did not end the loop, run() would not return.
    QTimer::singleShot(0, Form1, [&] {
        // The case never calls show(), so a visible window here is the application's doing.
        shownWhileRunning = Form1->isVisible();
        Form1->ButtonQuit->click();
    });
    Application->run();
    QVERIFY(shownWhileRunning);
}

void tst_MainForm::shouldEndTheEventLoopWhenTheWindowCloses()
{
    // Closing the window itself, without going through ButtonQuit, has to end the loop as well.
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    Application->run();
    QVERIFY(Form1->isHidden());
}

void tst_MainForm::shouldLeaveNoWindowWhenStartUpCannotOpenTheTable_data()
{
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    // One row lacks a column that the form declares a field for, the other has the column with a
    // type that does not match; the message must name the component and the field.
    QTest::newRow("no Capital column")
        << QStringList{u"CREATE TABLE country (Name TEXT PRIMARY KEY, Area REAL, Population REAL)"_s}
        << u"EDatabaseError"_s << u"TablePays: Field 'Capital' not found"_s;
    QTest::newRow("Area holds text")
        << QStringList{u"CREATE TABLE country (Name TEXT PRIMARY KEY, Capital TEXT, Area TEXT,"
                       " Population REAL)"_s}
        << u"EDatabaseError"_s
        << u"TablePays: Type mismatch for field 'Area', expecting: Float actual: String"_s;
}

void tst_MainForm::shouldLeaveNoWindowWhenStartUpCannotOpenTheTable()
{
    QFETCH(QStringList, schema);
    QFETCH(QString, className);
    QFETCH(QString, message);
    // This replaces the alias that init() set to the good database, and must come before the form
    // is created.
    m_fixture->aliasTo(m_fixture->createDatabase(u"broken"_s, schema));
    try {
        // The exception raised while the form loads has to come out of createForm() to the caller,
        // not be shown in a box.
        Application->createForm(Form1);
        QFAIL("the form was created");
    } catch (const db::Exception &error) {
        QCOMPARE(error.className(), className);
        QCOMPARE(error.message(), message);
    }
    // The failed form must leave neither the global pointer nor the application's main form set,
    // since either would lead to a destroyed object.
    QVERIFY(!Form1);
    QVERIFY(!Application->mainForm());
    // Other top-level widgets may exist; only a form left over from the failed loading counts.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TForm *>(window));
}

int main(int argc, char *argv[])
{
    // The form scales itself to the screen's density, as the program does.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The variable above must be set before this object is made, since Qt reads it while the
    // application starts. The program's own application class is needed here, as the cases use
    // Application, so the stock Qt Test main would not do.
    TApplication application(argc, argv);
    tst_MainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
