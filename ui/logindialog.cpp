/*
 * Builds a modal login form and hands back what was typed in it. The static prompt() makes the
 * whole round trip: it creates the dialog on the stack, runs it, and after OK copies both fields
 * out before the dialog is destroyed.
 */
#include "logindialog.h"

#include "passwordedit.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

namespace ui {

TLoginDialog::TLoginDialog(const QString &database, const QString &userName, QWidget *parent)
    : QDialog(parent), m_userName(new QLineEdit(userName, this)), m_password(new PasswordEdit(this))
{
    setWindowTitle(u"Database Login"_s);
    m_userName->setObjectName(u"UserName"_s);
    m_password->setObjectName(u"Password"_s);
    auto *databaseName = new QLabel(database, this);
    // QLabel guesses the format by default, so a name that looks like markup would be rendered
    // instead of shown as it is.
    databaseName->setTextFormat(Qt::PlainText);

    auto *form = new QFormLayout;
    form->addRow(u"Database:"_s, databaseName);
    // The form layout makes each field the buddy of its label: Alt+U reaches the user name, Alt+P
    // the password.
    form->addRow(u"&User Name:"_s, m_userName);
    form->addRow(u"&Password:"_s, m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TLoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The user name is known; what is wanted is the password.
    m_password->setFocus();
}

QString TLoginDialog::userName() const
{
    return m_userName->text();
}

engine::Secret TLoginDialog::password() const
{
    return m_password->password();
}

bool TLoginDialog::prompt(const QString &database, QString &userName, engine::Secret &password)
{
    TLoginDialog dialog(database, userName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Assigned only after OK, so a cancelled dialog leaves the caller's variables as they were.
    userName = dialog.userName();
    password = dialog.password();
    return true;
}

} // namespace ui
