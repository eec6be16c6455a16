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
// pointer costs a refused call, never a fault. Returns true when all of it was done.
bool readOwn(std::uintptr_t address, void *into, std::size_t size)
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void *>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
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
    CopyWiper(PGconn *connection, const Secret &password)
        : m_password(password), m_probe(Secret::ofSize(password.size() + 1))
    {
        for (const char *shown :
             {PQuser(connection), PQdb(connection), PQhost(connection), PQhostaddr(connection),
              PQport(connection), PQoptions(connection)})
            m_shown.push_back(reinterpret_cast<std::uintptr_t>(shown));
    }

    // Looks at every word of the block as a pointer; returns how many copies it wiped.
    int wipeThrough(std::uintptr_t block, std::size_t size, int depth)
    {
        std::vector<std::uintptr_t> words(size / sizeof(std::uintptr_t));
        if (words.empty() || !readOwn(block, words.data(), words.size() * sizeof words[0]))
            return 0;
        int wiped = 0;
        for (const std::uintptr_t word : words) {
            if (word == 0 || word % alignof(std::max_align_t) != 0)
                continue;
            if (isCopy(word))
                wiped += zeroOwn(word, m_password.size()) ? 1 : 0;
            else if (depth > 0)
                wiped += wipeThrough(word, OneBlock, depth - 1);
        }
        return wiped;
    }

private:
    // How much of a block that the connection points at is looked through: more than the
    // SASL state's fields before its password, or a few hosts' entries.
    static constexpr std::size_t OneBlock = 64 * sizeof(std::uintptr_t);

    bool isCopy(std::uintptr_t address)
    {
        for (const std::uintptr_t shown : m_shown) {
            if (address == shown)
                return false;
        }
        // The probe is a secret too: what it reads may be the password.
        const std::size_t size = m_password.size();
        return readOwn(address, m_probe.data(), size + 1) && m_probe.constData()[size] == '\0' &&
               std::memcmp(m_probe.constData(), m_password.constData(), size) == 0;
    }

    const Secret &m_password;
    Secret m_probe;
    std::vector<std::uintptr_t> m_shown;
};

} // namespace

void wipePasswordCopies(PGconn *connection)
{
    if (!connection)
        return;
    char *kept = PQpass(connection);
    const std::size_t size = kept ? std::strlen(kept) : 0;
    if (size == 0)
        return;
    Secret password = Secret::ofSize(size);
    std::memcpy(password.data(), kept, size);
    ::explicit_bzero(kept, size);
    // The connection is a block of libpq's own, from malloc.
    CopyWiper(connection, password)
        .wipeThrough(reinterpret_cast<std::uintptr_t>(connection), ::malloc_usable_size(connection),
                     1);
}

} // namespace engine
