// The matrix's runs and window when none are given: 15 runs of 20 ms a pair for a few cores, 12 of 10 ms for a
// matrix of many (settings/matrix.hpp's matrix_many_cores), 3 for hosts; what is given is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/matrix.hpp"

namespace sweep {
namespace {

struct DefaultsCase {
    std::string name;
    std::string cores, hosts;        // one of them
    std::vector<std::string> given;  // "--repeats N" and "--window-ms MS", as given
    int repeats;
    long window_ms;
};

class MatrixDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(MatrixDefaults, FollowTheMatrixSize)
{
    const DefaultsCase &c = GetParam();
    MatrixOptions options;
    options.cores = c.cores;
    options.hosts = c.hosts;
    for (std::size_t k = 0; k + 1 < c.given.size(); k += 2) {
        if (c.given[k] == "--repeats") {
            options.repeats = std::stoi(c.given[k + 1]);
        } else {
            options.window_ms = c.given[k + 1];
        }
    }
    // Launcher words of one's own: the cores are placed by them, not checked against this process's mask, so that a
    // machine of few cores reads a list of many.
    const MatrixSettings settings = matrix_settings(options, {"mpiexec"});
    EXPECT_EQ(settings.repeats, c.repeats);
    EXPECT_EQ(settings.window.count(), c.window_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixDefaults,
    ::testing::Values(DefaultsCase{"SixCores", "0-5", "", {}, 15, 20},
                      DefaultsCase{"ElevenCores", "0-10", "", {}, 15, 20},
                      DefaultsCase{"TwelveCores", "0-11", "", {}, 12, 10},
                      DefaultsCase{"FifteenCores", "0-14", "", {}, 12, 10},
                      DefaultsCase{"FifteenCoresAsGiven", "0-14", "", {"--repeats", "15", "--window-ms", "20"}, 15, 20},
                      DefaultsCase{"SixCoresAsGiven", "0-5", "", {"--repeats", "12", "--window-ms", "10"}, 12, 10},
                      DefaultsCase{"ManyHosts", "", "n1,n2,n3,n4,n5,n6,n7,n8,n9,n10,n11,n12,n13", {}, 3, 20}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace sweep
