#pragma once

#include <QString>

#include <cstddef>

namespace engine {

// A secret (a password) as UTF-8, kept in memory of its own: pages that a core dump leaves out
// (MADV_DONTDUMP), locked out of swap where the limit allows, and wiped before they are given
// back. While any secret is held, the process is not dumpable: no core is written of it, and only
// root may trace it or read its memory. It is moved, never copied; a moved-from or default
// secret is empty. Nothing of it is ever written anywhere.
class Secret
{
public:
    Secret() = default;
    // The text's UTF-8, encoded straight into the kept memory (a lone surrogate becomes
    // U+FFFD). Empty text gives an empty secret.
    explicit Secret(QStringView text);
    // Room for size bytes and the NUL after them, all zero: filled through data().
    static Secret ofSize(std::size_t size);
    Secret(Secret &&other) noexcept;
    Secret &operator=(Secret &&other) noexcept;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret();

    bool isEmpty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    // The bytes, followed by a NUL; "" when empty.
    const char *constData() const { return m_data ? m_data : ""; }
    // The bytes, writable; nullptr when empty.
    char *data() { return m_data; }
    // Wipes the bytes and gives the memory back; the secret is empty afterwards.
    void clear();

    // Whether the memory was locked out of swap (false when the limit did not allow it).
    bool isLocked() const { return m_locked; }
    // Whether a core dump leaves the memory out.
    bool isLeftOutOfDumps() const { return m_leftOut; }

private:
    void allocate(std::size_t size);

    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0;
    bool m_locked = false;
    bool m_leftOut = false;
};

// The UTF-8 length of a code point, and its UTF-8 written at out (returns the end).
std::size_t utf8Size(char32_t c);
char *appendUtf8(char32_t c, char *out);

// Overwrites the text's characters with zeros where they are stored, for every copy that
// shares that storage; nothing happens to text that is not stored on the heap (a literal).
void wipe(QString &text);

} // namespace engine
