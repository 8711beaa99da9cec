// The CSV layer on its own: every field comes back as it was written, rows keep the line they started on, and a
// file that is not a table is refused with its file and line.
#include "files/csv.hpp"

#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using sweep::test::write_file;

struct FieldCase {
    std::string name;
    std::string field;
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class CsvFieldTest : public testing::TestWithParam<FieldCase> {};

// Written by the writer that puts rows on disk one by one, and by csv_text for files written whole: the same
// text, and the field read back unchanged, its neighbours too.
TEST_P(CsvFieldTest, ReadsBackWhatWasWritten)
{
    const sweep::test::ScratchDir dir("csv-field");
    const std::vector<std::string> header = {"before", "field", "after"};
    const std::vector<std::string> row = {"x", GetParam().field, "y"};
    const std::string path = (dir / "t.csv").string();
    {
        sweep::CsvWriter writer(path, header);
        writer.row(row);
        writer.row({"second", "row", "z"});
    }
    EXPECT_EQ(sweep::test::read_file(path), sweep::csv_text(header, {row, {"second", "row", "z"}}));

    const sweep::CsvTable table = sweep::read_csv(path);
    EXPECT_EQ(table.header, header);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0], row);
    EXPECT_EQ(table.rows[1], (std::vector<std::string>{"second", "row", "z"}));
    EXPECT_EQ(table.lines[0], 2u);
    // A field with line breaks spans lines: the next row starts after them.
    const auto breaks = static_cast<std::size_t>(std::count(GetParam().field.begin(), GetParam().field.end(), '\n'));
    EXPECT_EQ(table.lines[1], 3u + breaks);
}

INSTANTIATE_TEST_SUITE_P(Table, CsvFieldTest,
                         testing::Values(FieldCase{"Plain", "MPICH"}, FieldCase{"Empty", ""},
                                         FieldCase{"Comma", "MPICH on cores 8, 9"},
                                         FieldCase{"Quotes", "the \"fast\" one"}, FieldCase{"OnlyAQuote", "\""},
                                         FieldCase{"LineBreak", "two\nlines"},
                                         FieldCase{"CarriageReturnLineFeed", "two\r\nlines"},
                                         FieldCase{"Spaces", "  kept  "}, FieldCase{"Unicode", "1 µs"}),
                         [](const auto &info) { return info.param.name; });

// Files from elsewhere: Windows line ends and blank lines read as the rows they hold.
TEST(CsvRead, WindowsLineEndsAndBlankLines)
{
    const sweep::test::ScratchDir dir("csv-crlf");
    write_file(dir / "t.csv", "a,b\r\n1,2\r\n\r\n3,\"x,y\"\r\n");
    const sweep::CsvTable table = sweep::read_csv((dir / "t.csv").string());
    EXPECT_EQ(table.header, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(table.rows[1], (std::vector<std::string>{"3", "x,y"}));
    EXPECT_EQ(table.lines, (std::vector<std::size_t>{2, 4}));
}

struct RefusalCase {
    std::string name;
    std::optional<std::string> text;  // nullopt: no file at all
    std::size_t line;                 // the line the message names (0: the file as a whole)
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CsvRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(CsvRefusalTest, NamesTheFileAndLine)
{
    const sweep::test::ScratchDir dir("csv-refusal");
    const std::string path = (dir / "t.csv").string();
    if (GetParam().text) {
        write_file(path, *GetParam().text);
    }
    try {
        sweep::read_csv(path);
        FAIL() << "read without complaint";
    } catch (const sweep::InputError &error) {
        EXPECT_EQ(error.file(), path);
        EXPECT_EQ(error.line(), GetParam().line) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CsvRefusalTest,
                         testing::Values(RefusalCase{"NoFile", std::nullopt, 0}, RefusalCase{"Empty", "", 0},
                                         RefusalCase{"TooFewFields", "a,b,c\n1,2,3\n4,5\n", 3},
                                         RefusalCase{"TooManyFields", "a,b\n1,2\n\n3,4,5\n", 4},
                                         RefusalCase{"QuoteNeverClosed", "a,b\n1,2\n3,\"open\n4,5\n", 3}),
                         [](const auto &info) { return info.param.name; });

struct NumberCase {
    std::string text;
    std::optional<double> number;         // nullopt: refused
    std::optional<std::int64_t> integer;  // nullopt: refused
};

void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << "'" << c.text << "'";
}

class CsvNumberTest : public testing::TestWithParam<NumberCase> {};

// The one number reader of every file: the whole field, finite, or an InputError naming the row's line.
TEST_P(CsvNumberTest, WholeFieldOrRefused)
{
    sweep::CsvTable table;
    table.file = "t.csv";
    table.header = {"value"};
    table.rows = {{GetParam().text}};
    table.lines = {7};
    const auto expect = [&](auto read, auto expected) {
        if (expected) {
            EXPECT_EQ(read(), *expected);
            return;
        }
        try {
            read();
            FAIL() << "'" << GetParam().text << "' read as a number";
        } catch (const sweep::InputError &error) {
            EXPECT_EQ(error.line(), 7u);
            EXPECT_NE(std::string(error.what()).find("value"), std::string::npos) << error.what();
        }
    };
    expect([&] { return table.number(0, 0); }, GetParam().number);
    expect([&] { return table.integer(0, 0); }, GetParam().integer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvNumberTest,
    testing::Values(NumberCase{"12", 12.0, 12}, NumberCase{"0.25", 0.25, std::nullopt}, NumberCase{"-3", -3.0, -3},
                    NumberCase{"1e3", 1000.0, std::nullopt}, NumberCase{"", std::nullopt, std::nullopt},
                    NumberCase{"abc", std::nullopt, std::nullopt}, NumberCase{"1.5x", std::nullopt, std::nullopt},
                    NumberCase{"inf", std::nullopt, std::nullopt}, NumberCase{"nan", std::nullopt, std::nullopt},
                    NumberCase{"9223372036854775808", 9223372036854775808.0, std::nullopt}),
    [](const auto &info) { return fmt::format("case{}", info.index); });

}  // namespace
