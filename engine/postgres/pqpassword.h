#pragma once

typedef struct pg_conn PGconn;

namespace engine {

// Wipes libpq's copies of the password of a connection that is made, or has failed, where they
// can be reached: the connection's own (PQpass()), and the one its SASL exchange keeps until the
// connection ends, which libpq offers no call to clear. Nothing of libpq reads them once the
// connection is made: a connection made anew is a new one. Nothing happens without a password.
// kept is the copy the caller keeps for connecting anew, which is never wiped: an old pointer to
// it may be left in a block that libpq reuses.
void wipePasswordCopies(PGconn *connection, const char *kept);

} // namespace engine
