/*
 * Checks the login prompt from the outside, as a modal dialog that a user fills in and closes. The
 * prompt blocks its caller, so a callback queued beforehand inspects the dialog, types the
 * password and presses a button, and the results are compared once the prompt has returned.
 */
#include "ui/logindialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

class tst_LoginDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldAskForPasswordOfNamedUser_data();
    void shouldAskForPasswordOfNamedUser();
};

void tst_LoginDialog::shouldAskForPasswordOfNamedUser_data()
{
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OK") << QDialogButtonBox::Ok << true;
    QTest::newRow("Cancel") << QDialogButtonBox::Cancel << false;
}

void tst_LoginDialog::shouldAskForPasswordOfNamedUser()
{
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(bool, accepted);
    QString seen;
    // Has to be queued before prompt() is called: the zero timer fires only in the event loop that
    // the modal dialog runs.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<ui::TLoginDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *password = dialog->findChild<QLineEdit *>(u"Password"_s);
        seen = dialog->windowTitle() + u"|"_s + dialog->userName() + u"|"_s +
               (password->echoMode() == QLineEdit::Password ? u"masked"_s : u"shown"_s) +
               (dialog->focusWidget() == password ? u"|focused"_s : QString());
        QTest::keyClicks(password, u"s3cret"_s);
        dialog->findChild<QDialogButtonBox *>()->button(button)->click();
    });

    QString userName = u"alice"_s;
    QString password;
    QCOMPARE(ui::TLoginDialog::prompt(u"DBDEMOS"_s, userName, password), accepted);
    QCOMPARE(seen, u"Database Login|alice|masked|focused"_s);
    // The password was typed in both cases, so after Cancel the caller's string must have stayed
    // empty.
    QCOMPARE(password, accepted ? u"s3cret"_s : QString());
}

QTEST_MAIN(tst_LoginDialog)
#include "tst_logindialog.moc"
