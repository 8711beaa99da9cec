/*
 * Decides how many runs each pair of a matrix should have next, and rebuilds those decisions from
 * recorded runs. runs_wanted reads a judgement and sends undecided pairs on to the next planned
 * look, while mark_seen_slow remembers the pairs slow at their first. replay_looks repeats
 * judging, asking and marking on shortened copies of the records until a pass is incomplete or no
 * pair wants more. Vectors here are indexed by the pair's place in the matrix, whereas a
 * judgement's report has its own order, reached through `judged_of`.
 */
#include "stats/matrix_looks.hpp"

#include <algorithm>
#include <utility>

#include "process/interrupt.hpp"

namespace sweep {

// Four looks at 95% overall need 1 - 0.05 / 4 = 98.75% each. The plan must hold at least one look.
double MatrixLooks::look_confidence() const
{
    return 1.0 - (1.0 - plan.confidence) / static_cast<double>(plan.looks.size());
}

std::size_t MatrixLooks::next_after(std::size_t runs) const
{
    // Relies on the looks being in ascending order of runs.
    for (const Look &look : plan.looks) {
        if (look.pairs > runs) {
            return look.pairs;
        }
    }
    return most();
}

MatrixLooks plan_matrix_looks(std::size_t first, std::size_t most, std::size_t step, double confidence)
{
    return MatrixLooks{plan_looks(first, most, step, confidence)};
}

std::vector<std::size_t> runs_wanted(const MatrixLooks &looks, const MatrixJudgement &judgement,
                                     const std::vector<PairRecord> &pairs, const std::vector<char> &left_out)
{
    std::vector<std::size_t> wanted(pairs.size(), 0);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const std::size_t has = pairs[k].runs.size();
        wanted[k] = has;
        if (k < left_out.size() && left_out[k]) {
            continue;
        }
        // Tested before the verdict, so that a pair short of the first look is completed whatever
        // a judgement says of it.
        if (has < looks.first()) {
            wanted[k] = looks.first();
            continue;
        }
        // `judged_of` leads from the pair's matrix index to its place in the report; a pair
        // without a place keeps its runs.
        const std::size_t place = k < judgement.judged_of.size() ? judgement.judged_of[k] : MatrixJudgement::not_judged;
        if (place == MatrixJudgement::not_judged || has >= looks.most()) {
            continue;
        }
        const PairVerdict verdict = judgement.report.pairs[place].verdict;
        // A pair seen slow in the first pass only is measured again in a later one: a spell of the machine may
        // have lasted the whole of that pass, and a fault persists.
        const bool seen_once = verdict == PairVerdict::slow && has <= looks.first();
        if (verdict == PairVerdict::unclear || seen_once) {
            wanted[k] = looks.next_after(has);
        }
    }
    return wanted;
}

void mark_seen_slow(const MatrixLooks &looks, const MatrixJudgement &judgement, const std::vector<PairRecord> &pairs,
                    std::vector<char> &seen_slow)
{
    // Growing keeps earlier marks, and nothing here clears one: a pair that turns typical later
    // stays marked.
    seen_slow.resize(pairs.size(), 0);
    for (std::size_t k = 0; k < pairs.size() && k < judgement.judged_of.size(); ++k) {
        const std::size_t place = judgement.judged_of[k];
        if (place != MatrixJudgement::not_judged && pairs[k].runs.size() <= looks.first() &&
            judgement.report.pairs[place].verdict == PairVerdict::slow) {
            seen_slow[k] = 1;
        }
    }
}

LooksSoFar replay_looks(const MatrixLooks &looks, const std::vector<std::string> &nodes,
                        const std::vector<PairRecord> &pairs, double threshold, const std::vector<char> &left_out)
{
    const std::size_t count = pairs.size();
    std::vector<char> out(count, 0);
    for (std::size_t k = 0; k < count && k < left_out.size(); ++k) {
        out[k] = left_out[k];
    }
    LooksSoFar so_far{std::vector<char>(count, 0), std::vector<std::size_t>(count, 0)};
    std::vector<std::size_t> missed(count, 0);  // the runs of a look a pair was short of while others went on
    for (std::size_t k = 0; k < count; ++k) {
        so_far.wanted[k] = out[k] ? pairs[k].runs.size() : looks.first();
    }
    // A pair is never given fewer runs than it has, and one left behind gets the look it missed as
    // its target.
    const auto finished = [&] {
        for (std::size_t k = 0; k < count; ++k) {
            so_far.wanted[k] = std::max({so_far.wanted[k], pairs[k].runs.size(), missed[k]});
        }
        return so_far;
    };
    std::vector<PairRecord> view(count);
    for (;;) {
        interrupt::check();
        bool short_of = false, beyond = false;
        for (std::size_t k = 0; k < count; ++k) {
            short_of = short_of || (!out[k] && pairs[k].runs.size() < so_far.wanted[k]);
            beyond = beyond || pairs[k].runs.size() > so_far.wanted[k];
        }
        // With looks at 5 and 10 and pairs holding 10, 5 and 3 runs, the first round finds the
        // third short but the first beyond, so the replay goes on without the third. If the other
        // two are unclear, both then want 10; the second is short and none is beyond, so the
        // replay ends wanting 10, 10 and 5.
        if (short_of && !beyond) {
            return finished();  // the pass to measure next is this one
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (!out[k] && pairs[k].runs.size() < so_far.wanted[k]) {
                out[k] = 1;  // the matrix went on without it
                missed[k] = so_far.wanted[k];
            }
            const std::size_t has = std::min(pairs[k].runs.size(), so_far.wanted[k]);
            // Only the runs held at this look are judged, as later ones would change its verdict.
            // This needs the runs in the order measured.
            view[k] = PairRecord{
                pairs[k].a, pairs[k].b, pairs[k].size,
                std::vector<PairRun>(pairs[k].runs.begin(), pairs[k].runs.begin() + static_cast<std::ptrdiff_t>(has))};
        }
        // The rule takes the marks of earlier looks; this look's are added below, after judging.
        const MatrixJudgement judged = judge_matrix(nodes, view, threshold, looks.rule(so_far.seen_slow));
        std::vector<std::size_t> next = runs_wanted(looks, judged, view, out);
        mark_seen_slow(looks, judged, view, so_far.seen_slow);
        bool more = false;
        for (std::size_t k = 0; k < count; ++k) {
            // Compared with the shortened view, not the full record, so recorded runs beyond this
            // look lead to another round.
            more = more || next[k] > view[k].runs.size();
        }
        so_far.wanted = std::move(next);
        if (!more) {
            return finished();
        }
    }
}

}  // namespace sweep
