/*
 * Joins the checks of a matrix's programs to the engine it is measured on. choose_matrix_engine
 * runs matrix_program_refusal first and builds a RealPairsEngine only on success; the engine's
 * kind_ then decides, at each measure call, between one job and separate launches in rounds.
 */
#include "runner/matrix_engine.hpp"

#include "runner/matrix_job_engine.hpp"
#include "runner/matrix_rounds.hpp"
#include "runner/program_checks.hpp"

namespace sweep {
namespace {

// The one engine of each kind over the real programs: the settings and the launcher's family are all they need.
class RealPairsEngine final : public PairsEngine {
public:
    RealPairsEngine(MatrixEngine kind, const MatrixSettings &settings, LauncherFamily family)
        : kind_(kind), settings_(settings), family_(family)
    {}

    MatrixEngine kind() const override { return kind_; }

    MpiLibrary library(const PairRecord &pair) override { return probe_pair_library(settings_, family_, pair); }

    MatrixEnding measure(std::vector<PairRecord> &pairs, const std::vector<MatrixRound> &rounds,
                         const std::vector<std::size_t> &wanted, std::int64_t loop, Reporter<MatrixRecord> &reporters,
                         JobLoop &jobs, std::ostream &err) override
    {
        // wanted reaches only the one job and rounds only the launches, so a caller must pass two
        // descriptions of the same runs.
        return kind_ == MatrixEngine::job
                   ? measure_in_one_job(settings_, family_, pairs, wanted, loop, reporters, jobs, err)
                   : measure_in_rounds(settings_, family_, pairs, rounds, loop, reporters, jobs, err);
    }

private:
    MatrixEngine kind_;
    // Held by reference: the settings must outlive the engine, which choose_matrix_engine hands to
    // its caller.
    const MatrixSettings &settings_;
    LauncherFamily family_;
};

}  // namespace

MatrixEngineChoice choose_matrix_engine(const MatrixSettings &settings, std::ostream &err)
{
    MatrixEngineChoice choice;
    MatrixEngine kind = MatrixEngine::runs;
    choice.refusal = matrix_program_refusal(settings, choice.launcher, kind, err);
    if (choice.refusal == ExitStatus::success) {
        choice.engine = std::make_unique<RealPairsEngine>(kind, settings, choice.launcher.family);
    }
    return choice;
}

}  // namespace sweep
