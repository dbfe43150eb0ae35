/*
 * Clears, for the calling thread only, the two capabilities that let root bypass file permission
 * checks. It uses raw capget and capset calls with version-3 headers, and the destructor restores
 * the saved set only if the drop succeeded.
 */
#include "tests/fakes/PermissionsEnforced.h"

#include <algorithm>
#include <iterator>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool readCapabilities(__user_cap_data_struct *data)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct *data)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

PermissionsEnforced::PermissionsEnforced()
{
    // When the process is not root, or when reading the capabilities fails, it keeps them and
    // m_dropped stays false.
    if (geteuid() != 0 || !readCapabilities(m_saved))
        return;
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(m_saved), std::end(m_saved), std::begin(reduced));
    for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        reduced[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    m_dropped = writeCapabilities(reduced);
}

PermissionsEnforced::~PermissionsEnforced()
{
    if (m_dropped)
        writeCapabilities(m_saved);
}
