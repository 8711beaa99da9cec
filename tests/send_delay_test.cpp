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

std::ostream &operator<<(std::ostream &out, const DelayCase &c)
{
    return out << c.name;
}

// The latency from the result line "<size>\t<latency>\t\n".
double figure_of(const Finished &job)
{
    const auto tab = job.stdout_text.find('\t');
    EXPECT_NE(tab, std::string::npos) << "no result line: " << job.stdout_text << job.stderr_text;
    return tab == std::string::npos ? 0.0 : std::strtod(job.stdout_text.c_str() + tab + 1, nullptr);
}

class SendDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(SendDelay, RaisesTheFigureByTheDelay)
{
    const DelayCase &c = GetParam();
    const auto undelayed = with_trace_layer({});
    const auto delayed = with_trace_layer({"TRACE_SEND_DELAY_US=" + std::to_string(c.delay_us)});

    // Runs without and with the delay, interleaved. The lowest figure of each kind is its run with the least
    // disturbance (and the best placement of the ranks), so the two lowest differ by the delay alone.
    std::vector<double> plain_figures;
    std::vector<double> delayed_figures;
    for (int run = 0; run < 3; run++) {
        plain_figures.push_back(figure_of(run_job(2, c.arguments, undelayed)));
        delayed_figures.push_back(figure_of(run_job(2, c.arguments, delayed)));
    }
    std::sort(delayed_figures.begin(), delayed_figures.end());
    const double plain = *std::min_element(plain_figures.begin(), plain_figures.end());
    const double lowest_delayed = delayed_figures.front();
    const double middle_delayed = delayed_figures[delayed_figures.size() / 2];

    // Every one-way trip of a delayed run holds at least one whole delay, so its figure is at least the delay.
    // The rise over the undelayed runs can come out a fraction of a microsecond short of it: the delayed run's
    // own transfer time may be lower than theirs (this machine's latency flips between two levels), so the
    // rise is checked as the delayed figure against the delay itself. A window that leaves out one send of its
    // first round trip (the clock read after the send) makes it d / (2 loop) short: 5 us at 1 ms and 100 loops.
    // A delay counted twice raises every delayed run by 2 d; one run whose spinning rank lost its core to another
    // process rises too, so the middle delayed run is held to 1.5 d.
    EXPECT_GE(lowest_delayed, c.delay_us) << "undelayed " << plain << " us, delayed " << lowest_delayed;
    EXPECT_LE(middle_delayed - plain, 1.5 * c.delay_us) << "undelayed " << plain << " us, delayed " << middle_delayed;
}

const DelayCase delay_cases[] = {
    {"TwoHundredMicroseconds", 200, {"500", "8"}},
    {"OneMillisecondZeroBytes", 1000, {"100", "0"}},
};

INSTANTIATE_TEST_SUITE_P(OneWay, SendDelay, testing::ValuesIn(delay_cases),
                         [](const auto &info) { return info.param.name; });

}  // namespace
