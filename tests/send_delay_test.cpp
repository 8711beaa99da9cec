// The figure is the one-way latency: a busy delay that the tracing layer adds before every send (one send per
// direction, so one delay per one-way trip) must raise it by that delay, not less, and not by twice as much.

#include "mpi_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct DelayCase {
    std::string name;
    int delay_us;
    std::vector<std::string> arguments;
};

std::ostream &operator<<(std::ostream &out, const DelayCase &c) { return out << c.name; }

// The latency from the result line "<size>\t<latency>\t\n".
double figure_of(const JobResult &job)
{
    const auto tab = job.standard_output.find('\t');
    EXPECT_NE(tab, std::string::npos) << "no result line: " << job.standard_output << job.standard_error;
    return tab == std::string::npos ? 0.0 : std::strtod(job.standard_output.c_str() + tab + 1, nullptr);
}

class SendDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(SendDelay, RaisesTheFigureByTheDelay)
{
    const DelayCase &c = GetParam();

    // The undelayed figure, with the layer loaded all the same; its lowest and highest of a few runs bound the
    // delayed run's own share from below and above.
    std::vector<double> baseline;
    for (int run = 0; run < 3; run++) {
        baseline.push_back(figure_of(run_job(2, c.arguments, with_trace_layer({}))));
    }
    const auto [lowest, highest] = std::minmax_element(baseline.begin(), baseline.end());

    const double delayed =
        figure_of(run_job(2, c.arguments, with_trace_layer({"TRACE_SEND_DELAY_US=" + std::to_string(c.delay_us)})));

    EXPECT_GE(delayed - *lowest, c.delay_us) << "baseline " << *lowest << " us, delayed " << delayed << " us";
    EXPECT_LE(delayed - *highest, 1.5 * c.delay_us) << "baseline " << *highest << " us, delayed " << delayed << " us";
}

const DelayCase delay_cases[] = {
    {"TwoHundredMicroseconds", 200, {"500", "8"}},
    {"OneMillisecondZeroBytes", 1000, {"100", "0"}},
};

INSTANTIATE_TEST_SUITE_P(OneWay, SendDelay, testing::ValuesIn(delay_cases),
                         [](const auto &info) { return info.param.name; });

}  // namespace
