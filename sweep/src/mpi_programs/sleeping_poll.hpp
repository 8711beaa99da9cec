// The sleeping poll of the one-job programs (latency-matrix, latency-sizes): a rank that has only to wait for a
// request (a barrier, the next run) tests it and sleeps between tests, so that it takes no cycles from the pair
// measured on a neighbouring core or its hyperthread sibling, as a busy wait in the library would.
#pragma once

#include <mpi.h>

#include <ctime>

namespace sweep {

// Waits for `request`, testing it every `nap_us` microseconds; a rank that knows it has nothing to do for a while
// first sleeps `first_nap_us` in one go.
inline void wait_sleeping(MPI_Request &request, long nap_us, double first_nap_us = 0.0)
{
    if (first_nap_us >= 1.0) {
        const auto us = static_cast<long>(first_nap_us);
        const timespec first{us / 1000000, (us % 1000000) * 1000};
        nanosleep(&first, nullptr);
    }
    const timespec nap{nap_us / 1000000, (nap_us % 1000000) * 1000};
    for (int done = 0;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) {
            return;
        }
        nanosleep(&nap, nullptr);
    }
}

}  // namespace sweep
