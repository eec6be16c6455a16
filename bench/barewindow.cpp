// countrysum-barewindow: the yardstick of the start-up's memory. A bare Qt Widgets window of the
// main window's shape (the same caption, place and size, a table of four columns showing 20
// rows of country names and numbers, the labels and the two buttons), built in code with no
// database, no engine and no form description. Closing the window ends it.

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Sum of field at DBGrid"_s);
    window.setGeometry(236, 101, 666, 620);

    QTableWidget table(20, 4, &window);
    table.setGeometry(16, 16, 634, 440);
    table.setHorizontalHeaderLabels({u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s});
    for (int row = 0; row < table.rowCount(); ++row) {
        table.setItem(row, 0, new QTableWidgetItem(u"Country %1"_s.arg(row + 1)));
        table.setItem(row, 1, new QTableWidgetItem(u"Capital %1"_s.arg(row + 1)));
        table.setItem(row, 2, new QTableWidgetItem(QString::number(28748 + row * 1009)));
        table.setItem(row, 3, new QTableWidgetItem(QString::number(2866376 + row * 104729)));
    }

    const QStringList captions{
        u"0"_s, u"Solution 1 : SQL"_s, u"Solution 2 : Buckle"_s, u"0"_s, u"0"_s, u"Sum"_s, u"0"_s,
        u"0"_s, u"Amount of lines"_s};
    for (int i = 0; i < captions.size(); ++i)
        (new QLabel(captions[i], &window))
            ->setGeometry(21 + (i % 3) * 160, 475 + (i / 3) * 24, 150, 18);
    QPushButton calculate(u"Calculate"_s, &window);
    calculate.setGeometry(260, 545, 110, 30);
    QPushButton quit(u"Quit"_s, &window);
    quit.setGeometry(400, 545, 110, 30);
    QObject::connect(&quit, &QPushButton::clicked, &window, &QWidget::close);

    window.show();
    return application.exec();
}
