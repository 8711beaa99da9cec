// Sizes as the command line takes them and as the table shows them.
#include "base/units.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

using Sizes = std::vector<std::int64_t>;

struct ListCase {
    std::string text;
    Sizes expected;
};

// GoogleTest finds this by the argument's type and prints the text in place of the struct's raw
// bytes.
void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.text;
}

class SizeListTest : public testing::TestWithParam<ListCase> {};

TEST_P(SizeListTest, Parses)
{
    EXPECT_EQ(sweep::parse_size_list(GetParam().text), GetParam().expected);
}

// A range doubles from its start and stops at its end: 3-20 gives 3, 6, 12, since 24 is past 20,
// and 0-4 puts 0 before 1, 2, 4. "8,0-2,8" shows that the result is sorted and holds each size
// once. The cases are named by index because the texts hold characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(Table, SizeListTest,
                         testing::Values(ListCase{"8", {8}}, ListCase{"0,8,1K,2k,1M", {0, 8, 1024, 2048, 1048576}},
                                         ListCase{"16KiB", {16384}}, ListCase{"4B", {4}},
                                         ListCase{"1K-8K", {1024, 2048, 4096, 8192}}, ListCase{"0-4", {0, 1, 2, 4}},
                                         ListCase{"3-20", {3, 6, 12}}, ListCase{"8,0-2,8", {0, 1, 2, 8}},
                                         ListCase{"4M", {4194304}}),
                         [](const auto &info) { return fmt::format("case{}", info.index); });

TEST(SizeList, DefaultIsZeroAndEveryPowerOfTwoTo4MiB)
{
    const Sizes sizes = sweep::default_sizes();
    // ASSERT, not EXPECT: the lines below index the list and would read past a shorter one. 0 and
    // the 23 powers make 24.
    ASSERT_EQ(sizes.size(), 24u);  // 0 and 2^0 .. 2^22
    EXPECT_EQ(sizes.front(), 0);
    EXPECT_EQ(sizes[1], 1);
    EXPECT_EQ(sizes.back(), 4194304);
}

class BadSizeTest : public testing::TestWithParam<std::string> {};

TEST_P(BadSizeTest, IsRejected)
{
    EXPECT_THROW(sweep::parse_size_list(GetParam()), std::invalid_argument);
}

// Among these are an empty list, an empty item between commas, a range that runs downwards and one
// without an end. 5M is refused while 4M passes in the table above.
INSTANTIATE_TEST_SUITE_P(Table, BadSizeTest, testing::Values("", "abc", "-8", "8G", "5M", "8,,16", "16-8", "1K-"),
                         [](const auto &info) { return fmt::format("case{}", info.index); });

struct FormatCase {
    std::int64_t bytes;
    std::string text;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.bytes;
}

class FormatSizeTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatSizeTest, Formats)
{
    EXPECT_EQ(sweep::format_size(GetParam().bytes), GetParam().text);
}

// A unit is used when it divides the size evenly: 1536 is 1.5 KiB and so stays in bytes. The byte
// count names the case, so it must not occur twice in the table.
INSTANTIATE_TEST_SUITE_P(Table, FormatSizeTest,
                         testing::Values(FormatCase{0, "0 B"}, FormatCase{512, "512 B"}, FormatCase{1024, "1 KiB"},
                                         FormatCase{1536, "1536 B"}, FormatCase{4194304, "4 MiB"}),
                         [](const auto &info) { return fmt::format("bytes{}", info.param.bytes); });

// The plain counts (--concurrent, latency-matrix's plan): a whole number and nothing after it.
struct WholeNumberCase {
    std::string text;
    std::optional<long long> expected;
};

// The quotes make an empty text and leading or trailing spaces visible in a failure message.
void PrintTo(const WholeNumberCase &c, std::ostream *os)
{
    *os << '\'' << c.text << '\'';
}

class WholeNumberTest : public testing::TestWithParam<WholeNumberCase> {};

TEST_P(WholeNumberTest, ReadsTheWholeTextOrNothing)
{
    EXPECT_EQ(sweep::parse_whole_number(GetParam().text), GetParam().expected);
}

// A leading space or plus sign is taken, but anything after the digits is refused, so "3 " and
// "2.5" give nothing and not 3 or 2. The largest 64-bit value is read exactly, and one more gives
// nothing where it could have wrapped or been clamped.
INSTANTIATE_TEST_SUITE_P(Table, WholeNumberTest,
                         testing::Values(WholeNumberCase{"12", 12}, WholeNumberCase{"0", 0}, WholeNumberCase{"-4", -4},
                                         WholeNumberCase{"+2", 2}, WholeNumberCase{" 3", 3},
                                         WholeNumberCase{"9223372036854775807", 9223372036854775807LL},
                                         WholeNumberCase{"", std::nullopt}, WholeNumberCase{"3 ", std::nullopt},
                                         WholeNumberCase{"x", std::nullopt}, WholeNumberCase{"1e3", std::nullopt},
                                         WholeNumberCase{"2.5", std::nullopt},
                                         WholeNumberCase{"9223372036854775808", std::nullopt}),
                         [](const auto &info) { return fmt::format("case{}", info.index); });

}  // namespace
