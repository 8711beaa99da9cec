// A fake engine for the matrix's tests: no process, each run's outcome scripted by its pair and run number (a
// figure, a failure, a pair that cannot be placed, Ctrl-C), the rounds it was handed recorded. It keeps the real
// engines' contract (runner/matrix_engine.hpp): each run, unplaced pair and failure goes to the reporters as it
// comes; a pair that cannot be placed or whose run fails gets no further run, the others of its round go on, and the
// matrix stops after that round; Ctrl-C stops it at once.
#pragma once

#include "runner/matrix_engine.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sweep::test {

// A run of the fake matrix: a figure, a failed run, a pair that cannot be placed, or Ctrl-C.
struct PairOutcome {
    enum class Kind { figure, failed, unplaced, interrupted } kind = Kind::figure;
    double latency_us = 2.0;
    std::string why;  // failed, unplaced
};

inline PairOutcome pair_figure(double latency_us)
{
    return {PairOutcome::Kind::figure, latency_us, ""};
}

// Each run's outcome from the pair's nodes and the run's number within the pair (from 1).
using PairScript = std::function<PairOutcome(const PairRecord &pair, int run)>;

// A run the fake engine was asked for: the pair's place and the run's number, where it stood in the schedule.
struct AskedPairRun {
    std::size_t item = 0;
    int run = 0;
    int pass = 0;
    int round = 0;
};

struct PairsJournal {
    std::vector<AskedPairRun> runs;
    std::int64_t loop = 0;                         // the resumed loop it was handed
    bool measured = false;                         // measure was called
    std::vector<std::vector<std::size_t>> wanted;  // each pass's wanted runs per pair, as handed over
    int library_asked = 0;                         // times the files' context asked for the library
};

class FakePairsEngine final : public PairsEngine {
public:
    FakePairsEngine(MatrixEngine kind, PairScript script, std::shared_ptr<PairsJournal> journal)
        : kind_(kind), script_(std::move(script)), journal_(std::move(journal))
    {}

    MatrixEngine kind() const override { return kind_; }

    MpiLibrary library(const PairRecord &) override
    {
        ++journal_->library_asked;
        return {"Fake MPI 1.0", ""};
    }

    MatrixEnding measure(std::vector<PairRecord> &pairs, const std::vector<MatrixRound> &rounds,
                         const std::vector<std::size_t> &wanted, std::int64_t loop, Reporter<MatrixRecord> &reporters,
                         JobLoop &, std::ostream &) override
    {
        journal_->measured = true;
        journal_->loop = loop;
        journal_->wanted.push_back(wanted);
        std::vector<bool> ended(pairs.size(), false);
        for (const MatrixRound &round : rounds) {
            bool failed = false;
            for (const ScheduledRun &slot : round.runs) {
                // As the one job does: a pair that has its wanted runs gets none more.
                if (ended[slot.item] || pairs[slot.item].runs.size() >= wanted[slot.item]) {
                    continue;
                }
                PairRecord &pair = pairs[slot.item];
                journal_->runs.push_back({slot.item, slot.run, round.pass, round.round});
                const PairOutcome outcome = script_(pair, slot.run);
                switch (outcome.kind) {
                case PairOutcome::Kind::interrupted:
                    return MatrixEnding::interrupted;
                case PairOutcome::Kind::unplaced:
                    ended[slot.item] = true;
                    reporters.add(MatrixRecord{slot.item, pair, false, outcome.why, "", round.pass, round.round});
                    break;
                case PairOutcome::Kind::failed:
                    ended[slot.item] = true;
                    failed = true;
                    reporters.add(MatrixRecord{slot.item, pair, false, "", outcome.why, round.pass, round.round});
                    break;
                case PairOutcome::Kind::figure:
                    pair.runs.push_back(
                        PairRun{loop > 0 ? loop : 1000, outcome.latency_us, false, 10, 0, round.pass, round.round});
                    reporters.add(MatrixRecord{slot.item, pair, false, "", "", round.pass, round.round});
                    break;
                }
            }
            if (failed) {
                return MatrixEnding::failed;
            }
        }
        return MatrixEnding::done;
    }

private:
    MatrixEngine kind_;
    PairScript script_;
    std::shared_ptr<PairsJournal> journal_;
};

// The choice of the programs' checks that gives a fake engine (or refuses with `refusal`), and counts its calls.
inline ChooseMatrixEngine fake_choice(MatrixEngine kind, PairScript script, std::shared_ptr<PairsJournal> journal,
                                      std::shared_ptr<int> asked, ExitStatus refusal = ExitStatus::success)
{
    return [=](const MatrixSettings &, std::ostream &) {
        ++*asked;
        MatrixEngineChoice choice;
        choice.refusal = refusal;
        if (refusal == ExitStatus::success) {
            choice.engine = std::make_unique<FakePairsEngine>(kind, script, journal);
            choice.launcher.version_line = "fake-launcher 1.0";
        }
        return choice;
    };
}

}  // namespace sweep::test
