#pragma once

#include "engine/secret.h"

#include <QDialog>

class QLineEdit;

namespace ui {

class PasswordEdit;

// The "Database Login" dialog: the database's name, the user name (filled in from the alias)
// and the password, typed masked. The password is only handed to the caller, as a secret; it is
// never shown, logged or kept, and the dialog wipes what was typed when it goes.
class TLoginDialog : public QDialog
{
    Q_OBJECT
public:
    TLoginDialog(const QString &database, const QString &userName, QWidget *parent = nullptr);

    QString userName() const;
    engine::Secret password() const;

    // Asks for the login of a database: true after OK (userName and password then hold what
    // was typed), false after Cancel. Fits the session's login prompt.
    static bool prompt(const QString &database, QString &userName, engine::Secret &password);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_userName;
    PasswordEdit *m_password;
};

} // namespace ui
