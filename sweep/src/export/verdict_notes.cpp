/*
 * Groups the unclear verdicts by reason and writes one line for each reason. The map collects the
 * rows of a reason, while a separate list keeps the order of first appearance, which the sorted
 * map would lose.
 */
#include "export/verdict_notes.hpp"

#include <fmt/format.h>

#include <map>

namespace sweep {

std::vector<std::string> verdict_notes(const std::vector<VerdictNote> &notes, const std::string &noun)
{
    std::vector<std::string> reasons;  // in order of first appearance
    std::map<std::string, std::vector<std::string>> rows;
    for (const VerdictNote &note : notes) {
        if (note.verdict != Change::unclear) {
            continue;
        }
        // This test must come before the push below, whose operator[] creates the entry.
        if (rows.find(note.reason) == rows.end()) {
            reasons.push_back(note.reason);
        }
        rows[note.reason].push_back(note.what);
    }
    constexpr std::size_t named = 4;
    std::vector<std::string> lines;
    for (const std::string &reason : reasons) {
        const std::vector<std::string> &what = rows[reason];
        if (what.size() == 1) {
            lines.push_back(fmt::format("{}: unclear: {}", what.front(), reason));
            continue;
        }
        // Up to five rows are all named, because "and 1 more" would take the place of just one
        // name. From six on, four are named and the rest counted: 24 rows give four names and "20
        // more".
        std::vector<std::string> shown(what.begin(),
                                       what.begin() + static_cast<std::ptrdiff_t>(std::min(what.size(), named + 1)));
        std::string list;
        if (what.size() <= named + 1) {
            list = fmt::format("{} and {}", fmt::join(shown.begin(), shown.end() - 1, ", "), shown.back());
        } else {
            list = fmt::format("{} and {} more", fmt::join(shown.begin(), shown.begin() + named, ", "),
                               what.size() - named);
        }
        lines.push_back(fmt::format("unclear at {} ({} {}): {}", list, what.size(), noun, reason));
    }
    return lines;
}

}  // namespace sweep
