/*
 * Lays the judged pairs out as a triangle of text in columns of equal width. format_matrix_table
 * asks matrix_cell for the text of each judged pair to find the widest, then asks again while it
 * writes the rows. The Markdown reporter uses the same matrix_cell and title, so a change to a
 * mark or to the form of a figure shows in both outputs.
 */
#include "export/matrix_table.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sweep {

std::string matrix_cell(const OutlierReport &report, const std::vector<std::pair<std::string, std::string>> &unplaced,
                        const std::string &a, const std::string &b)
{
    if (const JudgedPair *pair = find_judged(report, a, b)) {
        // A typical pair's mark is a space, so that the figures of a column stay aligned.
        const char *mark = pair->verdict == PairVerdict::slow ? "*" : pair->verdict == PairVerdict::unclear ? "?" : " ";
        return fmt::format("{:.3f}{}", pair->figure_us, mark);
    }
    // Reached only without a judged pair, so a figure wins over an entry in `unplaced`. Both
    // orders are compared because the list keeps a pair as its record named it.
    for (const auto &[x, y] : unplaced) {
        if ((x == a && y == b) || (x == b && y == a)) {
            return "x";
        }
    }
    return "-";
}

std::string matrix_table_title(const OutlierReport &report, std::int64_t size, const std::string &noun)
{
    // One pair with enough runs is enough for "Lower level of the". all_of is true of an empty
    // list, so a report without pairs is titled "Median".
    return fmt::format("{} one-way latency in microseconds, the figure each pair is judged on, {} B, by pair of {}s "
                       "(*: slow, ?: unclear, x: could not be placed)",
                       std::all_of(report.pairs.begin(), report.pairs.end(),
                                   [](const JudgedPair &pair) { return pair.levels.too_few; })
                           ? "Median"
                           : "Lower level of the",
                       size, noun);
}

std::string format_matrix_table(const std::vector<std::string> &nodes, const OutlierReport &report,
                                const std::vector<std::pair<std::string, std::string>> &unplaced)
{
    if (nodes.size() < 2) {
        return "";
    }
    auto cell = [&](const std::string &a, const std::string &b) { return matrix_cell(report, unplaced, a, b); };
    const std::vector<JudgedPair> &pairs = report.pairs;
    std::size_t label_width = 0, cell_width = 5;
    for (const std::string &node : nodes) {
        label_width = std::max(label_width, node.size());
        cell_width = std::max(cell_width, node.size());
    }
    // Only judged pairs need measuring: "x" and "-" are one character, well within the least width
    // of 5.
    for (const JudgedPair &pair : pairs) {
        cell_width = std::max(cell_width, cell(pair.pair.a, pair.pair.b).size());
    }

    std::string text = fmt::format("{:>{}}", "", label_width);
    for (std::size_t column = 1; column < nodes.size(); ++column) {
        text += fmt::format(" {:>{}}", nodes[column], cell_width);
    }
    text += '\n';
    for (std::size_t row = 0; row + 1 < nodes.size(); ++row) {
        text += fmt::format("{:>{}}", nodes[row], label_width);
        for (std::size_t column = 1; column < nodes.size(); ++column) {
            text += fmt::format(" {:>{}}", column > row ? cell(nodes[row], nodes[column]) : "", cell_width);
        }
        // Takes off the mark's space of a typical last cell; the line break before the row stops
        // the loop from reaching further back.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        text += '\n';
    }
    return text;
}

}  // namespace sweep
