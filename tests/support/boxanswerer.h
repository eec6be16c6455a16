#pragma once

// Answers the message boxes a test makes the program show, as a user clicking OK would, or
// pressing Esc in a box without OK.

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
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
    int firstLineRows; // the rows on screen that the text's first line takes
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
                          box->buttons().size(), box->windowModality() == Qt::ApplicationModal,
                          firstLineRows(box)});
            QAbstractButton *answer = box->button(QMessageBox::Ok);
            (answer ? answer : box->escapeButton())->click();
        });
        m_timer.start(1);
    }
    QList<ShownBox> boxes;

private:
    static int firstLineRows(const QMessageBox *box)
    {
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            return 0;
        const QFontMetrics metrics = label->fontMetrics();
        const QRect wrapped = metrics.boundingRect(label->contentsRect(), Qt::TextWordWrap,
                                                   box->text().section(u'\n', 0, 0));
        return wrapped.height() / metrics.lineSpacing();
    }

    QTimer m_timer;
};

} // namespace testing
