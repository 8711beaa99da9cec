// The tags of the one-job programs (latency-matrix, latency-sizes): as the benchmark's, an answer's tag is its
// message's plus 1000, and the tags wrap before the answers would pass the library's largest tag.
#pragma once

#include <mpi.h>

namespace sweep {

constexpr int reply_tag_offset = 1000;

// How many message tags a job may use before it wraps: the library's MPI_TAG_UB (at least 32767) less the answers'
// offset.
inline int tag_count()
{
    int tag_ub = 32767;
    int *value = nullptr;
    int found = 0;
    MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &value, &found);
    if (found && value != nullptr) {
        tag_ub = *value;
    }
    return tag_ub - reply_tag_offset + 1;
}

}  // namespace sweep
