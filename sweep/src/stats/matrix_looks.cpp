#include "stats/matrix_looks.hpp"

#include <algorithm>
#include <utility>

namespace sweep {

double MatrixLooks::look_confidence() const
{
    return 1.0 - (1.0 - plan.confidence) / static_cast<double>(plan.looks.size());
}

std::size_t MatrixLooks::next_after(std::size_t runs) const
{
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
        if (has < looks.first()) {
            wanted[k] = looks.first();
            continue;
        }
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
    seen_slow.resize(pairs.size(), 0);
    for (std::size_t k = 0; k < pairs.size() && k < judgement.judged_of.size(); ++k) {
        const std::size_t place = judgement.judged_of[k];
        if (place != MatrixJudgement::not_judged && pairs[k].runs.size() <= looks.first() &&
            judgement.report.pairs[place].verdict == PairVerdict::slow) {
            seen_slow[k] = 1;
        }
    }
}

}  // namespace sweep
