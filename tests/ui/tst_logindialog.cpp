/*
 * Tests the login dialog as a user meets it and the password field on its own. The dialog is run
 * through its blocking prompt() call, with a queued callback that types and presses a button while
 * the call waits. The field is fed key events directly, then compared on two sides: the password
 * it gives back and the text it holds for display, which must contain none of the typed
 * characters.
 */
#include "ui/logindialog.h"
#include "ui/passwordedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QKeyEvent>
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
    void shouldGiveWhatWasTypedAndKeepNoneOfItInTheEdit_data();
    void shouldGiveWhatWasTypedAndKeepNoneOfItInTheEdit();
};

void tst_LoginDialog::shouldAskForPasswordOfNamedUser_data()
{
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OK") << QDialogButtonBox::Ok << true;
    QTest::newRow("Cancel") << QDialogButtonBox::Cancel << false;
}

// prompt() does not return until the dialog is closed, so the callback that closes it must be
// queued beforehand. The dialog's event loop then runs it. What it sees goes into one string,
// compared after the call has returned.
void tst_LoginDialog::shouldAskForPasswordOfNamedUser()
{
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(bool, accepted);
    QString seen;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<ui::TLoginDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *password = dialog->findChild<QLineEdit *>(u"Password"_s);
        seen = dialog->windowTitle() + u"|"_s + dialog->userName() + u"|"_s +
               (password->echoMode() == QLineEdit::Password ? u"masked"_s : u"shown"_s) +
               (dialog->focusWidget() == password ? u"|focused"_s : QString());
        QTest::keyClicks(password, u"s3cret"_s);
        // Ends the dialog, and with it the prompt() call below. The password is typed before
        // Cancel too, so that row shows that a cancelled prompt hands none of it back.
        dialog->findChild<QDialogButtonBox *>()->button(button)->click();
    });

    QString userName = u"alice"_s;
    engine::Secret password;
    QCOMPARE(ui::TLoginDialog::prompt(u"DBDEMOS"_s, userName, password), accepted);
    QCOMPARE(seen, u"Database Login|alice|masked|focused"_s);
    QCOMPARE(QByteArray(password.constData()), accepted ? "s3cret"_ba : QByteArray());
}

// All but the last row end in the same password by different ways of editing, since the field must
// apply each edit at the right place in the password and not just append.
void tst_LoginDialog::shouldGiveWhatWasTypedAndKeepNoneOfItInTheEdit_data()
{
    QTest::addColumn<QTestEventList>("keys");
    // Keys pressed after those, each typing its text as a keyboard layout's key would.
    QTest::addColumn<QStringList>("layoutKeys");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("password");
    QTestEventList typed;
    typed.addKeyClicks(u"s3cret"_s);
    QTest::newRow("typed") << typed << QStringList() << QString() << u"s3cret"_s;
    QTestEventList corrected;
    corrected.addKeyClicks(u"s3crex"_s);
    corrected.addKeyClick(Qt::Key_Backspace);
    corrected.addKeyClicks(u"t"_s);
    QTest::newRow("corrected with Backspace")
        << corrected << QStringList() << QString() << u"s3cret"_s;
    // Types "cret", goes back to the start and puts "s3" before it, which gives "s3cret". Delete
    // at the very end has nothing to remove and must leave the password as it is.
    QTestEventList begun;
    begun.addKeyClicks(u"cret"_s);
    begun.addKeyClick(Qt::Key_Home);
    begun.addKeyClicks(u"s3"_s);
    begun.addKeyClick(Qt::Key_End);
    begun.addKeyClick(Qt::Key_Delete);
    QTest::newRow("begun again at the start") << begun << QStringList() << QString() << u"s3cret"_s;
    QTestEventList replaced;
    replaced.addKeyClicks(u"wrong"_s);
    replaced.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    replaced.addKeyClicks(u"s3cret"_s);
    QTest::newRow("typed over a selection")
        << replaced << QStringList() << QString() << u"s3cret"_s;
    QTestEventList pasted;
    pasted.addKeyClicks(u"s3"_s);
    pasted.addKeyClick(Qt::Key_V, Qt::ControlModifier);
    QTest::newRow("pasted") << pasted << QStringList() << u"cret"_s << u"s3cret"_s;
    // The character beyond the first plane is two halves in UTF-16, typed by one key.
    QTest::newRow("beyond ASCII") << QTestEventList()
                                  << QStringList{u"p"_s, u"\u00e4"_s, u"\u20ac"_s, u"\U0001F600"_s}
                                  << QString() << u"p\u00e4\u20ac\U0001F600"_s;
}

// Compares the password as UTF-8 with the expected text, then checks the field's own text apart
// from it.
void tst_LoginDialog::shouldGiveWhatWasTypedAndKeepNoneOfItInTheEdit()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QStringList, layoutKeys);
    QFETCH(QString, clipboard);
    QFETCH(QString, password);
    // Given the password field, and the clipboard with a text where a row pastes one
    ui::PasswordEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Rows without a paste leave the clipboard untouched.
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);

    // When the keys are pressed in it
    keys.simulate(&edit);
    for (const QString &text : std::as_const(layoutKeys)) {
        // The key code is unknown, so the event's text is all that says what was typed. Both
        // halves of a surrogate pair arrive in this one event.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &press);
    }

    // Then it gives what was typed, shown masked, and its text holds one stand-in for each
    // character, and nothing else
    QCOMPARE(QString::fromUtf8(edit.password().constData()), password);
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
    QCOMPARE(edit.text().size(), password.toUcs4().size());
    // The typed characters belong to other Unicode categories, so one left in the text would fail
    // here and be printed.
    for (const QChar c : edit.text())
        QVERIFY2(c.category() == QChar::Other_PrivateUse, qPrintable(edit.text()));
}

QTEST_MAIN(tst_LoginDialog)
#include "tst_logindialog.moc"
