#include "secret.h"

#include <QString>

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace engine {

namespace {

// The code points of the text, a lone surrogate taken as U+FFFD, each given to use.
template <typename Use> void forEachCodePoint(QStringView text, Use &&use)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = QChar::ReplacementCharacter;
        use(c);
    }
}

// While any secret is held the process is not dumpable, as ssh-agent is: the kernel writes no
// core of it, and no other process of the user may trace it or read its memory (root still
// may). It becomes dumpable again, if it was, once the last secret is gone.
class DumpGuard
{
public:
    static void hold()
    {
        const std::lock_guard lock(s_mutex);
        if (s_held++ == 0) {
            s_wasDumpable = ::prctl(PR_GET_DUMPABLE) == 1;
            ::prctl(PR_SET_DUMPABLE, 0);
        }
    }
    static void release()
    {
        const std::lock_guard lock(s_mutex);
        if (--s_held == 0 && s_wasDumpable)
            ::prctl(PR_SET_DUMPABLE, 1);
    }

private:
    static inline std::mutex s_mutex;
    static inline int s_held = 0;
    static inline bool s_wasDumpable = false;
};

} // namespace

Secret::Secret(QStringView text)
{
    std::size_t size = 0;
    forEachCodePoint(text, [&size](char32_t c) { size += utf8Size(c); });
    if (size == 0)
        return;
    allocate(size);
    char *out = m_data;
    forEachCodePoint(text, [&out](char32_t c) { out = appendUtf8(c, out); });
}

Secret Secret::ofSize(std::size_t size)
{
    Secret secret;
    if (size > 0)
        secret.allocate(size);
    return secret;
}

Secret::Secret(Secret &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)), m_locked(std::exchange(other.m_locked, false)),
      m_leftOut(std::exchange(other.m_leftOut, false))
{
}

Secret &Secret::operator=(Secret &&other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_locked = std::exchange(other.m_locked, false);
        m_leftOut = std::exchange(other.m_leftOut, false);
    }
    return *this;
}

Secret::~Secret()
{
    clear();
}

void Secret::allocate(std::size_t size)
{
    // Whole pages of their own, so that what is left out of dumps and locked is the secret
    // alone; mmap's pages come zeroed.
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (size + 1 + page - 1) / page * page;
    void *memory =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    DumpGuard::hold();
    m_data = static_cast<char *>(memory);
    m_size = size;
    m_mapped = mapped;
    m_leftOut = ::madvise(memory, mapped, MADV_DONTDUMP) == 0;
    // Locking may exceed RLIMIT_MEMLOCK; the secret is still left out of dumps then.
    m_locked = ::mlock(memory, mapped) == 0;
}

void Secret::clear()
{
    if (!m_data)
        return;
    ::explicit_bzero(m_data, m_mapped);
    if (m_locked)
        ::munlock(m_data, m_mapped);
    ::munmap(m_data, m_mapped);
    DumpGuard::release();
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
    m_locked = false;
    m_leftOut = false;
}

std::size_t utf8Size(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

char *appendUtf8(char32_t c, char *out)
{
    const auto put = [&out](char32_t value) { *out++ = char(value); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xc0 | (c >> 6));
        put(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        put(0xe0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    } else {
        put(0xf0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3f));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    }
    return out;
}

void wipe(QString &text)
{
    // A string of a literal has no allocation of its own (and may be read-only). The whole
    // allocation is wiped: what was removed from the end may still be there.
    if (text.capacity() == 0 || !text.data_ptr().d_ptr())
        return;
    ::explicit_bzero(const_cast<QChar *>(text.constData()),
                     std::size_t(text.capacity()) * sizeof(QChar));
}

} // namespace engine
