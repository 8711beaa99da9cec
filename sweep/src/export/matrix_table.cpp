#include "export/matrix_table.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sweep {

std::string format_matrix_table(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                                const std::vector<std::pair<std::string, std::string>> &unplaced)
{
    if (nodes.size() < 2) {
        return "";
    }
    auto cell = [&](const std::string &a, const std::string &b) -> std::string {
        if (const PairRecord *pair = find_pair(pairs, a, b)) {
            return fmt::format("{:.3f}", pair->median_us());
        }
        for (const auto &[x, y] : unplaced) {
            if ((x == a && y == b) || (x == b && y == a)) {
                return "x";
            }
        }
        return "-";
    };
    std::size_t label_width = 0, cell_width = 5;
    for (const std::string &node : nodes) {
        label_width = std::max(label_width, node.size());
        cell_width = std::max(cell_width, node.size());
    }
    for (const PairRecord &pair : pairs) {
        cell_width = std::max(cell_width, cell(pair.a, pair.b).size());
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
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        text += '\n';
    }
    return text;
}

}  // namespace sweep
