// Markdown read back, as a reader of a pasted table would: the lines above the table, its header, its rows (cells
// unescaped) and the lines under it.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sweep::test {

// A Markdown document's table: the lines above it, its header and its rows, each cell unescaped.
struct MarkdownTable {
    std::vector<std::string> above;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> below;
};

inline std::vector<std::string> markdown_cells(const std::string &line)
{
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            cell += line[i + 1];  // a backslash escapes the next character, a pipe or a backslash among them
            ++i;
        } else if (line[i] == '|') {
            cells.push_back(cell.substr(1, cell.size() - 2));  // one space each side
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

inline MarkdownTable parse_markdown(const std::string &text)
{
    MarkdownTable table;
    std::istringstream in(text);
    int part = 0;  // 0 above, 1 header, 2 alignment, 3 rows, 4 below
    for (std::string line; std::getline(in, line);) {
        const bool row = !line.empty() && line.front() == '|';
        if (part == 0 && row) {
            table.header = markdown_cells(line);
            part = 2;
        } else if (part == 0) {
            table.above.push_back(line);
        } else if (part == 2) {
            EXPECT_EQ(line.find_first_not_of("|-:"), std::string::npos) << "not an alignment row: " << line;
            part = 3;
        } else if (part == 3 && row) {
            table.rows.push_back(markdown_cells(line));
            EXPECT_EQ(table.rows.back().size(), table.header.size()) << line;
        } else {
            part = 4;
            if (!line.empty()) {
                table.below.push_back(line);
            }
        }
    }
    return table;
}

}  // namespace sweep::test
