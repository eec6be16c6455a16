#include "pqpassword.h"

#include "engine/secret.h"

#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/uio.h>
#include <unistd.h>

namespace engine {

namespace {

// Reads or writes this process's own memory through the kernel, so that an address that is no
// pointer costs a refused call, never a fault. A read returns how much it read: up to the first
// address that is not mapped.
std::size_t readOwn(std::uintptr_t address, void *into, std::size_t size)
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void *>(address), size};
    const ssize_t read = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    return read > 0 ? std::size_t(read) : 0;
}

bool zeroOwn(std::uintptr_t address, std::size_t size)
{
    const std::vector<char> zeros(size, 0);
    iovec local{const_cast<char *>(zeros.data()), size};
    iovec remote{reinterpret_cast<void *>(address), size};
    return ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

// Finds the NUL-terminated copies of a password that the connection points at, directly or
// through one block it points at (its SASL exchange's state, its list of hosts), and wipes
// them. A copy is a block of its own (malloc's alignment); the strings that libpq shows
// through its calls (the user, the database, a host) are left alone, should the password be
// one of them.
class CopyWiper
{
public:
    CopyWiper(PGconn *connection, const Secret &password, const char *kept)
        : m_password(password), m_probe(Secret::ofSize(password.size() + 1)),
          m_inner(Secret::ofSize(OneBlock))
    {
        for (const char *shown :
             {PQuser(connection), PQdb(connection), PQhost(connection), PQhostaddr(connection),
              PQport(connection), PQoptions(connection)})
            m_shown.push_back(reinterpret_cast<std::uintptr_t>(shown));
        // Nor the secrets of our own, the caller's and those of the search: the blocks looked
        // through may hold old pointers to them, left by a block used before.
        for (const char *own :
             {kept, m_password.constData(), m_probe.constData(), m_inner.constData()})
            m_shown.push_back(reinterpret_cast<std::uintptr_t>(own));
    }

    // Looks at every word of the connection, and of each block it points at, as a pointer;
    // returns how many copies it wiped.
    int wipeThrough(PGconn *connection)
    {
        // The connection is a block of libpq's own, from malloc.
        const auto block = reinterpret_cast<std::uintptr_t>(connection);
        Secret words = Secret::ofSize(::malloc_usable_size(connection));
        int wiped = 0;
        forEachWord(block, words, [&](std::uintptr_t word) {
            if (isCopy(word))
                wiped += zeroOwn(word, m_password.size()) ? 1 : 0;
            else
                forEachWord(word, m_inner, [&](std::uintptr_t inner) {
                    if (isCopy(inner))
                        wiped += zeroOwn(inner, m_password.size()) ? 1 : 0;
                });
        });
        return wiped;
    }

private:
    // How much of a block that the connection points at is looked through: more than the
    // SASL state's fields before its password, or a few hosts' entries.
    static constexpr std::size_t OneBlock = 64 * sizeof(std::uintptr_t);

    // Reads the block into the buffer (as much of it as is mapped: what the blocks hold, the
    // SASL state's keys among them, is read into a secret too), and gives each word of it that
    // may point at a block of malloc's.
    template <typename Use> static void forEachWord(std::uintptr_t block, Secret &buffer, Use &&use)
    {
        const std::size_t read = readOwn(block, buffer.data(), buffer.size());
        for (std::size_t at = 0; at + sizeof(std::uintptr_t) <= read;
             at += sizeof(std::uintptr_t)) {
            std::uintptr_t word = 0;
            std::memcpy(&word, buffer.constData() + at, sizeof word);
            if (word != 0 && word % alignof(std::max_align_t) == 0)
                use(word);
        }
    }

    bool isCopy(std::uintptr_t address)
    {
        for (const std::uintptr_t shown : m_shown) {
            if (address == shown)
                return false;
        }
        // The probe is a secret too: what it reads may be the password.
        const std::size_t size = m_password.size();
        return readOwn(address, m_probe.data(), size + 1) == size + 1 &&
               m_probe.constData()[size] == '\0' &&
               std::memcmp(m_probe.constData(), m_password.constData(), size) == 0;
    }

    const Secret &m_password;
    Secret m_probe;
    Secret m_inner;
    std::vector<std::uintptr_t> m_shown;
};

} // namespace

void wipePasswordCopies(PGconn *connection, const char *kept)
{
    if (!connection)
        return;
    char *libpqs = PQpass(connection);
    const std::size_t size = libpqs ? std::strlen(libpqs) : 0;
    if (size == 0)
        return;
    Secret password = Secret::ofSize(size);
    std::memcpy(password.data(), libpqs, size);
    ::explicit_bzero(libpqs, size);
    // The connection is a block of libpq's own, from malloc.
    CopyWiper(connection, password, kept).wipeThrough(connection);
}

} // namespace engine
