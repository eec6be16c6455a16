#pragma once

#include <QString>

namespace engine {

// The user name and password a server is logged in with; neither is ever written anywhere.
struct Login
{
    QString userName;
    QString password;
};

} // namespace engine
