#pragma once

// Holds a test to the permission bits of files, as any user is held, even when it runs as root.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace testing {

// While it lives, the calling thread is held to files' permission bits: the capabilities that
// let root read, write and enter past them (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) are
// lowered from its effective set, and raised again when it ends. A user without them is held
// already, and nothing changes.
class PermissionsHeld
{
public:
    PermissionsHeld()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsHeld()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsHeld(const PermissionsHeld &) = delete;
    PermissionsHeld &operator=(const PermissionsHeld &) = delete;

private:
    static std::uint32_t bit(int capability) { return std::uint32_t{1} << capability; }

    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

} // namespace testing
