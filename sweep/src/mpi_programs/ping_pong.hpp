// The timed exchange of the one-job programs (latency-matrix, latency-sizes), the benchmark's own kernel, so that
// a figure from either means what `latency`'s means: blocking MPI_Send/MPI_Recv of MPI_CHAR, `skip` untimed round
// trips, then `loop` timed ones read with MPI_Wtime, the one-way latency as half the mean round trip.
#pragma once

#include <mpi.h>

#include <cstdint>

#include "base/units.hpp"
#include "mpi_programs/job_tags.hpp"
#include "runner/round_trip_histogram.hpp"

namespace sweep {

// The messages' buffers, page aligned, one pair a program.
alignas(4096) inline char send_buffer[max_message_size];
alignas(4096) inline char receive_buffer[max_message_size];

// One window between this rank and `peer`: the one-way latency in microseconds on the side that sends first, 0 on
// the other.
inline double ping_pong_window(int peer, bool sends_first, std::int64_t loop, std::int64_t skip, int size,
                               int tag_count)
{
    const std::int64_t iterations = skip + loop;
    double started = 0.0;
    MPI_Status status;
    if (sends_first) {
        for (std::int64_t i = 0; i < iterations; ++i) {
            const int tag = static_cast<int>(i % tag_count);
            if (i == skip) {
                started = MPI_Wtime();
            }
            MPI_Send(send_buffer, size, MPI_CHAR, peer, tag, MPI_COMM_WORLD);
            MPI_Recv(receive_buffer, size, MPI_CHAR, peer, tag + reply_tag_offset, MPI_COMM_WORLD, &status);
        }
        const double ended = MPI_Wtime();
        return (ended - started) * 1e6 / (2.0 * static_cast<double>(loop));
    }
    for (std::int64_t i = 0; i < iterations; ++i) {
        const int tag = static_cast<int>(i % tag_count);
        MPI_Recv(receive_buffer, size, MPI_CHAR, peer, tag, MPI_COMM_WORLD, &status);
        MPI_Send(send_buffer, size, MPI_CHAR, peer, tag + reply_tag_offset, MPI_COMM_WORLD);
    }
    return 0.0;
}

// The same window with each timed round trip also read on the round-trip clock (one read a round trip, the end of
// one the start of the next) into `round_trips_ns` on the side that sends first. The window's figure is still its
// two MPI_Wtime readings, so it means what ping_pong_window's does, the clock's reads included.
inline double ping_pong_window_timed(int peer, bool sends_first, std::int64_t loop, std::int64_t skip, int size,
                                     int tag_count, RoundTripHistogram &round_trips_ns)
{
    if (!sends_first) {
        return ping_pong_window(peer, false, loop, skip, size, tag_count);
    }
    const std::int64_t iterations = skip + loop;
    double started = 0.0;
    std::uint64_t last = 0;
    MPI_Status status;
    for (std::int64_t i = 0; i < iterations; ++i) {
        const int tag = static_cast<int>(i % tag_count);
        if (i == skip) {
            started = MPI_Wtime();
            last = round_trip_clock_ns();
        }
        MPI_Send(send_buffer, size, MPI_CHAR, peer, tag, MPI_COMM_WORLD);
        MPI_Recv(receive_buffer, size, MPI_CHAR, peer, tag + reply_tag_offset, MPI_COMM_WORLD, &status);
        if (i >= skip) {
            const std::uint64_t now = round_trip_clock_ns();
            round_trips_ns.record(now - last);
            last = now;
        }
    }
    const double ended = MPI_Wtime();
    return (ended - started) * 1e6 / (2.0 * static_cast<double>(loop));
}

}  // namespace sweep
