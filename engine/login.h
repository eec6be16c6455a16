#pragma once

#include "secret.h"

#include <QString>

#include <functional>

namespace engine {

// The user name a server is logged in with, and how its password is asked for; neither is
// ever written anywhere.
struct Login
{
    QString userName;
    // Where the alias names a user: asks for the password (the user name may be changed too)
    // and returns false when the user cancels. A driver asks once it has checked the alias's
    // other values, just before it connects, so that a bad value is reported first; and again
    // when the server refuses the password while connecting anew. Empty: nothing is asked.
    // The password is kept only where the driver needs it to connect anew.
    std::function<bool(QString &userName, Secret &password)> ask;
};

} // namespace engine
