// The cores and hosts a matrix pairs, as the README's option table describes them: core lists, hostfiles in
// MPICH's and Open MPI's manner, and the pairs they make.
#include <gtest/gtest.h>

#include <fstream>

#include "settings/node_list.hpp"
#include "files/matrix_record.hpp"
#include "support/tool.hpp"

namespace sweep {
namespace {

struct CoreListCase {
    std::string name, text;
    std::vector<int> cores;  // empty: refused
};

class CoreList : public ::testing::TestWithParam<CoreListCase> {};

TEST_P(CoreList, ReadsAsWritten)
{
    const CoreListCase &c = GetParam();
    // An empty expected list can only mean refusal, so this table cannot express text that parses
    // successfully to no cores.
    if (c.cores.empty()) {
        EXPECT_THROW(parse_core_list(c.text), std::invalid_argument);
    } else {
        EXPECT_EQ(parse_core_list(c.text), c.cores);
    }
}

// Order is part of the expected value: "7,3" must stay {7, 3}, not come back sorted. "1-3,2" is
// refused because the range already covers 2, so duplicates count after ranges are expanded.
INSTANTIATE_TEST_SUITE_P(Cases, CoreList,
                         ::testing::Values(CoreListCase{"RangesAndSingles", "0-3,8", {0, 1, 2, 3, 8}},
                                           CoreListCase{"OrderKept", "7,3", {7, 3}},
                                           CoreListCase{"CoreNamedTwice", "1-3,2", {}},
                                           CoreListCase{"Backwards", "5-2", {}}, CoreListCase{"NotANumber", "0,x", {}},
                                           CoreListCase{"Empty", "", {}},
                                           CoreListCase{"BeyondTheMask", "0-100000", {}}),
                         [](const auto &info) { return info.param.name; });

TEST(Hostfile, HostsInOrderOnceEachWithoutSlotsOrComments)
{
    const sweep::test::ScratchDir dir("matrix-hostfile");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before read_hostfile opens it. The second node1 has no ":4", yet it still counts as a
    // repeat of the first.
    std::ofstream(dir / "hosts") << "# the rack\nnode1:4\nnode2 slots=8\n\n  node3  # spare\nnode1\n";
    EXPECT_EQ(read_hostfile((dir / "hosts").string()), (std::vector<std::string>{"node1", "node2", "node3"}));
}

TEST(Pairs, EveryTwoOnceTheEarlierFirst)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(unordered_pairs({"a", "b", "c"}), (Pairs{{"a", "b"}, {"a", "c"}, {"b", "c"}}));
    // Fifteen equal names still give 15 * 14 / 2 = 105 pairs, so pairing goes by position and does
    // not merge equal names.
    EXPECT_EQ(unordered_pairs(std::vector<std::string>(15, "x")).size(), 105u);
}

}  // namespace
}  // namespace sweep
