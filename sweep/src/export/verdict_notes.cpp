#include "export/verdict_notes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace sweep {
namespace {

// A reason cut into its words and its figures: "reaches 1.062" is the text "reaches #" and the figure "1.062".
struct ReasonShape {
    std::string text;                  // the reason with each figure a '#'
    std::vector<std::string> figures;  // its figures, as written
};

ReasonShape shape_of(const std::string &reason)
{
    ReasonShape shape;
    for (std::size_t i = 0; i < reason.size();) {
        const bool starts_figure = std::isdigit(static_cast<unsigned char>(reason[i])) != 0 &&
                                   (i == 0 || std::isalnum(static_cast<unsigned char>(reason[i - 1])) == 0);
        if (!starts_figure) {
            shape.text += reason[i++];
            continue;
        }
        std::size_t end = i;
        while (end < reason.size() && (std::isdigit(static_cast<unsigned char>(reason[end])) != 0 ||
                                       (reason[end] == '.' && end + 1 < reason.size() &&
                                        std::isdigit(static_cast<unsigned char>(reason[end + 1])) != 0))) {
            ++end;
        }
        shape.figures.push_back(reason.substr(i, end - i));
        shape.text += '#';
        i = end;
    }
    return shape;
}

// The reason of several rows alike but for their figures: each figure that differs between them as the range of
// its values ("spans 0.912-0.950 to 1.240-1.310"), one that does not as it is.
std::string shared_reason(const std::string &text, const std::vector<std::vector<std::string>> &figures)
{
    std::string reason;
    std::size_t slot = 0;
    for (const char c : text) {
        if (c != '#') {
            reason += c;
            continue;
        }
        const std::string *low = &figures.front()[slot];
        const std::string *high = low;
        for (const std::vector<std::string> &row : figures) {
            const double value = std::strtod(row[slot].c_str(), nullptr);
            if (value < std::strtod(low->c_str(), nullptr)) {
                low = &row[slot];
            }
            if (value > std::strtod(high->c_str(), nullptr)) {
                high = &row[slot];
            }
        }
        reason += *low == *high ? *low : *low + "-" + *high;
        ++slot;
    }
    return reason;
}

}  // namespace

std::vector<std::string> verdict_notes(const std::vector<VerdictNote> &notes, const std::string &noun)
{
    // Rows whose reasons differ only in their figures are one group, in the order each first appears.
    std::vector<std::string> shapes;
    std::map<std::string, std::vector<std::string>> rows;
    std::map<std::string, std::vector<std::vector<std::string>>> figures;
    std::map<std::string, std::string> first_reason;
    for (const VerdictNote &note : notes) {
        if (note.verdict != Change::unclear) {
            continue;
        }
        ReasonShape shape = shape_of(note.reason);
        if (rows.find(shape.text) == rows.end()) {
            shapes.push_back(shape.text);
            first_reason[shape.text] = note.reason;
        }
        rows[shape.text].push_back(note.what);
        figures[shape.text].push_back(std::move(shape.figures));
    }
    constexpr std::size_t named = 4;
    std::vector<std::string> lines;
    for (const std::string &shape : shapes) {
        const std::vector<std::string> &what = rows[shape];
        if (what.size() == 1) {
            lines.push_back(fmt::format("{}: unclear: {}", what.front(), first_reason[shape]));
            continue;
        }
        std::vector<std::string> shown(what.begin(),
                                       what.begin() + static_cast<std::ptrdiff_t>(std::min(what.size(), named + 1)));
        std::string list;
        if (what.size() <= named + 1) {
            list = fmt::format("{} and {}", fmt::join(shown.begin(), shown.end() - 1, ", "), shown.back());
        } else {
            list = fmt::format("{} and {} more", fmt::join(shown.begin(), shown.begin() + named, ", "),
                               what.size() - named);
        }
        lines.push_back(
            fmt::format("unclear at {} ({} {}): {}", list, what.size(), noun, shared_reason(shape, figures[shape])));
    }
    return lines;
}

}  // namespace sweep
