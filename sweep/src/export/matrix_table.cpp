/*
 * Turns a judged matrix into plain text in two shapes: a triangular grid with a cell per pair, and
 * a summary with a row per node. Both read one MatrixJudgement without changing it and keep no
 * state between calls. The grid gets its cells from matrix_cell, the summary its strings from
 * node_summary_header and node_summary_rows. Each layout makes a first pass over its cells to fix
 * the column widths and a second to write the lines. Neither includes its title, which the caller
 * gets from the separate title functions.
 */
#include "export/matrix_table.hpp"

#include "process/interrupt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace sweep {

std::string matrix_cell(const MatrixJudgement &judgement, const std::vector<bool> &unplaced, std::size_t i,
                        std::size_t j)
{
    // A judged pair wins over `unplaced`, which is consulted only when there is no judgement for i
    // and j.
    if (const JudgedPair *pair = judgement.at(i, j)) {
        // A typical pair's mark is a space, so that the figures of a column stay aligned.
        const char *mark = pair->verdict == PairVerdict::slow      ? "*"
                           : pair->verdict == PairVerdict::unclear ? "?"
                           : pair->verdict == PairVerdict::spell   ? "~"
                                                                   : " ";
        return fmt::format("{:.3f}{}", pair->figure_us, mark);
    }
    // The diagonal has no pair index, so 0 merely stands in for it and the i != j test below keeps
    // it from being read. The bounds test lets `unplaced` be empty, in which case an unjudged pair
    // shows "-".
    const std::size_t place = i == j ? 0 : matrix_pair_index(i, j, judgement.nodes.size());
    return i != j && place < unplaced.size() && unplaced[place] ? "x" : "-";
}

std::string matrix_table_title(const OutlierReport &report, std::int64_t size, const std::string &noun)
{
    // One pair with enough runs to have levels is enough to change the title to "Lower level of
    // the"; with no pairs at all, all_of is true and it says "Median". The "~" mark is explained
    // only when the report lists a spell.
    return fmt::format("{} one-way latency in microseconds, the figure each pair is judged on, {} B, by pair of {}s "
                       "(*: slow, ?: unclear, {}x: could not be placed)",
                       std::all_of(report.pairs.begin(), report.pairs.end(),
                                   [](const JudgedPair &pair) { return pair.levels.too_few; })
                           ? "Median"
                           : "Lower level of the",
                       size, noun, report.spell.empty() ? "" : "~: stood out in one spell only, ");
}

std::string format_matrix_table(const MatrixJudgement &judgement, const std::vector<bool> &unplaced)
{
    const std::vector<std::string> &nodes = judgement.nodes;
    if (nodes.size() < 2) {
        return "";
    }
    // A figure with its mark takes at least six characters, as in "1.234*", so the floor of 5
    // matters only when no pair has a figure and the names are short.
    std::size_t label_width = 0, cell_width = 5;
    for (const std::string &node : nodes) {
        label_width = std::max(label_width, node.size());
        cell_width = std::max(cell_width, node.size());
    }
    for (std::size_t row = 0; row < nodes.size(); ++row) {
        for (std::size_t column = row + 1; column < nodes.size(); ++column) {
            cell_width = std::max(cell_width, matrix_cell(judgement, unplaced, row, column).size());
        }
    }

    std::string text = fmt::format("{:>{}}", "", label_width);
    for (std::size_t column = 1; column < nodes.size(); ++column) {
        text += fmt::format(" {:>{}}", nodes[column], cell_width);
    }
    text += '\n';
    // For nodes A, B and C the header reads B C, row A holds AB and AC, and row B holds a blank
    // and BC. C needs no row, since its pairs already stand in its column.
    for (std::size_t row = 0; row + 1 < nodes.size(); ++row) {
        text += fmt::format("{:>{}}", nodes[row], label_width);
        for (std::size_t column = 1; column < nodes.size(); ++column) {
            text +=
                fmt::format(" {:>{}}", column > row ? matrix_cell(judgement, unplaced, row, column) : "", cell_width);
        }
        // Drops the space a typical pair's mark leaves at the line's end. The loop stops at the
        // previous newline at the latest, so it cannot eat into an earlier row.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        text += '\n';
    }
    return text;
}

std::string node_summary_title(std::int64_t size, const std::string &noun)
{
    return fmt::format("Per {0}, {1} B: the {0}'s typical figure (the median of its pairs' figures, in microseconds) "
                       "and how many of its pairs stand out",
                       noun, size);
}

std::vector<std::string> node_summary_header(const std::string &noun)
{
    return {noun, "pairs", "typical_us", "slow", "unclear", "stands out"};
}

std::vector<std::vector<std::string>> node_summary_rows(const MatrixJudgement &judgement)
{
    // "Stands out" follows the report's list of slow nodes, not the slow count in the same row, so
    // a node can have slow pairs and still show an empty cell.
    std::unordered_set<std::string> standing_out;
    for (const SlowNode &node : judgement.report.slow_nodes) {
        standing_out.insert(node.node);
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(judgement.node_summaries.size());
    for (const NodeSummary &node : judgement.node_summaries) {
        // The order of these six cells must match node_summary_header, as format_node_summary
        // pairs them by index. A node without measured pairs gets "-" because it has no typical
        // figure.
        rows.push_back({node.node, std::to_string(node.pairs),
                        node.pairs == 0 ? std::string("-") : fmt::format("{:.3f}", node.typical_us),
                        std::to_string(node.slow_pairs), std::to_string(node.unclear_pairs),
                        standing_out.count(node.node) > 0 ? "yes" : ""});
    }
    return rows;
}

std::string format_node_summary(const MatrixJudgement &judgement, const std::string &noun)
{
    const std::vector<std::string> header = node_summary_header(noun);
    const std::vector<std::vector<std::string>> rows = node_summary_rows(judgement);
    std::vector<std::size_t> width(header.size(), 0);
    for (std::size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const std::vector<std::string> &row : rows) {
            width[c] = std::max(width[c], row[c].size());
        }
    }
    // The node's name to the left, the figures to the right, the mark to the left again.
    const auto line = [&](const std::vector<std::string> &cells) {
        std::string text = fmt::format("  {:<{}}", cells[0], width[0]);
        for (std::size_t c = 1; c + 1 < cells.size(); ++c) {
            text += fmt::format("  {:>{}}", cells[c], width[c]);
        }
        // The last cell is left unpadded; when it is empty, the loop below also removes the two
        // separating spaces.
        text += "  " + cells.back();
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text + '\n';
    };
    std::string text = line(header);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // True at rows 0, 1024, 2048 and so on, so a long summary keeps checking for an interrupt
        // without doing so on each row.
        if ((k & 1023) == 0) {
            interrupt::check();
        }
        text += line(rows[k]);
    }
    return text;
}

}  // namespace sweep
