#pragma once

#include <linux/capability.h>

// While it exists, file permissions hold for the calling thread even when the tests run as root:
// the thread gives up the capabilities that bypass them (on Linux they belong to each thread) and
// takes them back at the end. Touch the files in question on the creating thread only.
class PermissionsEnforced {
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    PermissionsEnforced(const PermissionsEnforced &) = delete;
    PermissionsEnforced &operator=(const PermissionsEnforced &) = delete;

private:
    bool m_dropped = false;
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] {};
};
