// What crosses the wire, seen through the tracing layer on the profiling interface: every MPI call of each rank,
// in order, with its peer, tag, count, datatype, the bytes sent and received, and whether a send and a receive
// share a buffer.

#include "mpi_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAreArray;

constexpr int reply_tag_offset = 1000;

std::vector<std::string> read_trace(const ScratchDir &dir, int rank)
{
    return test_support::lines_of(test_support::read_file(dir / ("rank" + std::to_string(rank) + ".trace")));
}

const std::vector<std::string> start_up = {"MPI_Init", "MPI_Comm_size MPI_COMM_WORLD", "MPI_Comm_rank MPI_COMM_WORLD"};

// --- Valid runs: one barrier, then skip + loop round trips of msg_size bytes of the character a.

struct ExchangeCase {
    std::string name;
    std::vector<std::string> arguments;
    int loop;  // what the arguments come to
    int msg_size;
    int skip;
    int tag_ub;  // MPI_TAG_UB as the layer reports it; 0 leaves the library's own
};

std::ostream &operator<<(std::ostream &out, const ExchangeCase &c)
{
    return out << c.name;
}

std::string send(int peer, int tag, int size)
{
    return "MPI_Send dest=" + std::to_string(peer) + " tag=" + std::to_string(tag) + " count=" + std::to_string(size) +
           " MPI_CHAR MPI_COMM_WORLD content=a buffers=apart";
}

std::string receive(int peer, int tag, int size)
{
    return "MPI_Recv source=" + std::to_string(peer) + " tag=" + std::to_string(tag) +
           " count=" + std::to_string(size) + " MPI_CHAR MPI_COMM_WORLD received=" + std::to_string(size) +
           " content=a buffers=apart";
}

// The forward tag of iteration i is i, wrapped into the tags the library allows: i mod (tag_ub - 999).
int forward_tag(const ExchangeCase &c, int i)
{
    return c.tag_ub > 0 ? i % (c.tag_ub - reply_tag_offset + 1) : i;
}

// Rank 0 reads the clock right before the forward message of iteration skip and right after the last answer.
std::vector<std::string> initiator_calls(const ExchangeCase &c)
{
    auto calls = start_up;
    calls.insert(calls.end(), {"MPI_Comm_get_attr MPI_COMM_WORLD MPI_TAG_UB", "MPI_Barrier MPI_COMM_WORLD"});
    for (int i = 0; i < c.skip + c.loop; i++) {
        if (i == c.skip) {
            calls.emplace_back("MPI_Wtime");
        }
        calls.push_back(send(1, forward_tag(c, i), c.msg_size));
        calls.push_back(receive(1, forward_tag(c, i) + reply_tag_offset, c.msg_size));
    }
    calls.insert(calls.end(), {"MPI_Wtime", "MPI_Finalize"});
    return calls;
}

// Rank 1 answers every message and never reads the clock.
std::vector<std::string> responder_calls(const ExchangeCase &c)
{
    auto calls = start_up;
    calls.insert(calls.end(), {"MPI_Comm_get_attr MPI_COMM_WORLD MPI_TAG_UB", "MPI_Barrier MPI_COMM_WORLD"});
    for (int i = 0; i < c.skip + c.loop; i++) {
        calls.push_back(receive(0, forward_tag(c, i), c.msg_size));
        calls.push_back(send(0, forward_tag(c, i) + reply_tag_offset, c.msg_size));
    }
    calls.emplace_back("MPI_Finalize");
    return calls;
}

class Exchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, EachRankMakesExactlyTheseCalls)
{
    const ExchangeCase &c = GetParam();
    const ScratchDir traces("traces");
    std::vector<std::string> knobs{"TRACE_DIR=" + traces.path().string()};
    if (c.tag_ub > 0) {
        knobs.push_back("TRACE_TAG_UB=" + std::to_string(c.tag_ub));
    }
    const Finished job = run_job(2, c.arguments, with_trace_layer(knobs));

    ASSERT_EQ(job.exit_code, 0) << job.stderr_text;
    EXPECT_EQ(job.stderr_text, "");
    EXPECT_THAT(read_trace(traces, 0), ElementsAreArray(initiator_calls(c)));
    EXPECT_THAT(read_trace(traces, 1), ElementsAreArray(responder_calls(c)));
}

const ExchangeCase exchange_cases[] = {
    {"DefaultSkipIsTen", {"3", "8"}, 3, 8, 10, 0},
    {"SkipZeroTimesEveryIteration", {"4", "8", "0"}, 4, 8, 0, 0},
    {"ZeroSizeMessages", {"3", "0", "2"}, 3, 0, 2, 0},
    {"LargestSizeMessages", {"2", "4198400", "1"}, 2, 4198400, 1, 0},
    {"ArgumentsReadAsAtoi", {" +3", "8x", "2junk", "ignored"}, 3, 8, 2, 0},
    // With MPI_TAG_UB at 1003 the forward tags cycle through 0 to 3 and the answers through 1000 to 1003.
    {"TagsWrapBelowTheBound", {"12", "8", "5"}, 12, 8, 5, 1003},
};

INSTANTIATE_TEST_SUITE_P(Trace, Exchange, testing::ValuesIn(exchange_cases),
                         [](const auto &info) { return info.param.name; });

// --- Runs stopped by a check: every process finalises, and nothing is exchanged.

struct StoppedCase {
    std::string name;
    int processes;
    std::vector<std::string> arguments;
};

std::ostream &operator<<(std::ostream &out, const StoppedCase &c)
{
    return out << c.name;
}

class Stopped : public testing::TestWithParam<StoppedCase> {};

TEST_P(Stopped, EveryRankOnlyStartsAndFinalises)
{
    const StoppedCase &c = GetParam();
    const ScratchDir traces("traces");
    const Finished job = run_job(c.processes, c.arguments, with_trace_layer({"TRACE_DIR=" + traces.path().string()}));

    ASSERT_EQ(job.exit_code, 0) << job.stderr_text;
    auto expected = start_up;
    expected.emplace_back("MPI_Finalize");
    for (int rank = 0; rank < c.processes; rank++) {
        EXPECT_THAT(read_trace(traces, rank), ElementsAreArray(expected)) << "rank " << rank;
    }
}

const StoppedCase stopped_cases[] = {
    {"TooFewArguments", 2, {"10"}},
    {"ThreeProcesses", 3, {"10", "8"}},
    {"SizeAboveLargest", 2, {"10", "4198401"}},
    {"NegativeSize", 2, {"10", "-1"}},
    {"ZeroLoop", 2, {"0", "8"}},
    {"NegativeSkip", 2, {"10", "8", "-1"}},
    {"LoopPlusSkipTooLarge", 2, {"1", "8", "2147483647"}},
};

INSTANTIATE_TEST_SUITE_P(Trace, Stopped, testing::ValuesIn(stopped_cases),
                         [](const auto &info) { return info.param.name; });

}  // namespace
