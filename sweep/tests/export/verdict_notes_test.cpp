// The notes under a table of verdicts: one line a reason, rows whose reasons differ only in their figures counted
// as one, the figures that differ given as their range; rows with a verdict get none.
#include "export/verdict_notes.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::Change;
using sweep::VerdictNote;

struct NotesCase {
    std::string name;
    std::vector<VerdictNote> notes;
    std::vector<std::string> lines;
};

void PrintTo(const NotesCase &c, std::ostream *os)
{
    *os << c.name;
}

class VerdictNotes : public testing::TestWithParam<NotesCase> {};

TEST_P(VerdictNotes, OneLineAReason)
{
    EXPECT_EQ(sweep::verdict_notes(GetParam().notes, "sizes"), GetParam().lines);
}

// Six sizes unclear for one reason, each with figures of its own.
std::vector<VerdictNote> six_spans()
{
    std::vector<VerdictNote> notes;
    for (int i = 0; i < 6; ++i) {
        notes.push_back(
            {std::to_string(8 << i) + " B", Change::unclear,
             "spans 0.9" + std::to_string(i) + "0 to 1.2" + std::to_string(5 - i) + "0: more runs or sweeps needed"});
    }
    return notes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerdictNotes,
    testing::Values(
        NotesCase{"OneRow", {{"8 B", Change::unclear, "reaches 1.062"}}, {"8 B: unclear: reaches 1.062"}},
        NotesCase{"VerdictsGetNone",
                  {{"8 B", Change::same, "lies inside 0.950 to 1.050"}, {"16 B", Change::regressed, "lies above"}},
                  {}},
        NotesCase{"OneReasonTwice",
                  {{"8 B", Change::unclear, "base shows 2 levels"}, {"16 B", Change::unclear, "base shows 2 levels"}},
                  {"unclear at 8 B and 16 B (2 sizes): base shows 2 levels"}},
        NotesCase{"FiguresOfTheirOwnAreOneLine",
                  six_spans(),
                  {"unclear at 8 B, 16 B, 32 B, 64 B and 2 more (6 sizes): spans 0.900-0.950 to 1.200-1.250: more "
                   "runs or sweeps needed"}},
        NotesCase{"AFigureAllShareStaysAsItIs",
                  {{"8 B", Change::unclear, "base: 3 runs, too few to tell levels (4 needed)"},
                   {"16 B", Change::unclear, "base: 2 runs, too few to tell levels (4 needed)"}},
                  {"unclear at 8 B and 16 B (2 sizes): base: 2-3 runs, too few to tell levels (4 needed)"}},
        NotesCase{"OtherWordsAreAnotherLine",
                  {{"8 B", Change::unclear, "reaches 1.062"},
                   {"16 B", Change::unclear, "spans 0.912 to 1.240"},
                   {"32 B", Change::unclear, "reaches 1.071"}},
                  {"unclear at 8 B and 32 B (2 sizes): reaches 1.062-1.071", "16 B: unclear: spans 0.912 to 1.240"}},
        // A figure inside a word (a variable's name, a version) is part of the word.
        NotesCase{
            "DigitsInAWordAreNoFigure",
            {{"8 B", Change::unclear, "new: UCX_TLS2 differs"}, {"16 B", Change::unclear, "new: UCX_TLS3 differs"}},
            {"8 B: unclear: new: UCX_TLS2 differs", "16 B: unclear: new: UCX_TLS3 differs"}}),
    [](const auto &info) { return info.param.name; });

}  // namespace
