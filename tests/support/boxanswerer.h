#pragma once

// Answers the message boxes a test makes the program show, as a user clicking OK would, or
// pressing Esc in a box without OK.

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>

namespace testing {

// A message box as the program showed it.
struct ShownBox
{
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon;
    qsizetype buttons;
    bool blocksOtherWindows;
};

// While it lives, answers every message box with its OK button, or else with its Esc button,
// recording it.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxes.append({box->windowTitle(), box->text(), box->informativeText(), box->icon(),
                          box->buttons().size(), box->windowModality() == Qt::ApplicationModal});
            QAbstractButton *answer = box->button(QMessageBox::Ok);
            (answer ? answer : box->escapeButton())->click();
        });
        m_timer.start(1);
    }
    QList<ShownBox> boxes;

private:
    QTimer m_timer;
};

} // namespace testing
