#include "support/Capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantor::test {

bool SetEffectiveCapability(int capability, bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    auto& word = data[capability / 32].effective;
    const unsigned bit = 1u << (capability % 32);
    word = on ? (word | bit) : (word & ~bit);
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace vantor::test
