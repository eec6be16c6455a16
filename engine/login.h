#pragma once

#include <QString>

#include <functional>

namespace engine {

// The user name and password a server is logged in with; neither is ever written anywhere.
struct Login
{
    QString userName;
    QString password;
    // Where the alias names a user: asks for the password (the user name may be changed too)
    // and returns false when the user cancels. A driver asks once it has checked the alias's
    // other values, just before it connects, so that a bad value is reported first; and again
    // when the server refuses the password while connecting anew. Empty: nothing is asked.
    std::function<bool(QString &userName, QString &password)> ask;
};

} // namespace engine
