// Drives a Country Sum program from inside its own process, for checking a build that has no
// test hooks (an installed or unpacked package). Loaded with LD_PRELOAD, it waits for the main
// window, prints the desktop entry the program names as "desktop: name", clicks Calculate,
// prints every named label of the window as "name: text" on the standard output and clicks
// Quit. An error box shown instead is printed as "box: text" (its lines joined by " | ") and
// closed with OK. When neither shows within 30 seconds, it prints "probe: nothing shown" and
// ends the program with exit code 3.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int LimitMs = 30000;

void print(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QWidget *mainWindow()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible() && window->findChild<QAbstractButton *>(u"ButtonCalculate"_s))
            return window;
    }
    return nullptr;
}

void readWindow(QWidget *window)
{
    print(u"desktop: "_s + QGuiApplication::desktopFileName());
    window->findChild<QAbstractButton *>(u"ButtonCalculate"_s)->click();
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (!label->objectName().isEmpty() && !label->objectName().startsWith(u"qt_"_s))
            print(label->objectName() + u": "_s + label->text());
    }
    if (auto *quit = window->findChild<QAbstractButton *>(u"ButtonQuit"_s))
        quit->click();
}

void poll()
{
    static QElapsedTimer clock;
    static bool windowRead = false;
    if (!clock.isValid())
        clock.start();
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        print(u"box: "_s + box->text().split(u'\n').join(u" | "_s));
        box->button(QMessageBox::Ok)->click();
    } else if (QWidget *window = mainWindow(); window && !windowRead) {
        windowRead = true;
        readWindow(window);
    } else if (!windowRead && clock.elapsed() > LimitMs) {
        print(u"probe: nothing shown"_s);
        QCoreApplication::exit(3);
        return;
    }
    QTimer::singleShot(50, qApp, &poll);
}

void start()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QTimer::singleShot(0, qApp, &poll);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
