#include "platform/descriptor_limit.h"

#include <sys/resource.h>

long RaiseDescriptorLimit() {
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0)
        return -1;
    // select() and libraries built around FD_SETSIZE are not used: the hard limit may be taken,
    // within reason.
    const rlim_t Wanted = Limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : Limit.rlim_max;
    if (Limit.rlim_cur != RLIM_INFINITY && Limit.rlim_cur < Wanted) {
        rlimit Raised = Limit;
        Raised.rlim_cur = Wanted;
        if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
            Limit = Raised;
    }
    return Limit.rlim_cur == RLIM_INFINITY ? -1 : long(Limit.rlim_cur);
}
