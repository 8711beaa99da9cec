// How a matrix's runs are made, behind one interface, so that the `matrix` verb's decisions (its files, resume,
// rounds, judgement and exit status) do not depend on the engine: one MPI job for the whole matrix
// (runner/matrix_job_engine.hpp) or one launch of the benchmark a run, in rounds (runner/matrix_rounds.hpp). The
// checks of the programs, before anything runs, choose the engine (choose_matrix_engine); the tests drive the verb on
// a fake one.
#pragma once

#include "export/reporter.hpp"
#include "launch/launcher_family.hpp"
#include "launch/mpi_library.hpp"
#include "model/matrix_record.hpp"
#include "runner/job_loop.hpp"
#include "runner/matrix_settings.hpp"
#include "runner/schedule.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace sweep {

class PairsEngine {
public:
    virtual ~PairsEngine() = default;
    // MatrixEngine::job or MatrixEngine::runs, as the files' context names it.
    virtual MatrixEngine kind() const = 0;
    // The MPI library as `pair`'s ranks load it, for the files' context.
    virtual MpiLibrary library(const PairRecord &pair) = 0;
    // Measures the runs `pairs` (the matrix's, in unordered_pairs order) lack up to `wanted` (each pair's runs when
    // the pass ends), as `rounds` schedule them (the one job keeps to its own schedule of the same runs), each run,
    // pair that cannot be placed and failed run added to its pair and to `reporters` as it comes. `loop` is the
    // resumed file's loop (0: none). Exceptions of the reporters (a file that cannot be written) pass on once the
    // engine's jobs have ended.
    virtual MatrixEnding measure(std::vector<PairRecord> &pairs, const std::vector<MatrixRound> &rounds,
                                 const std::vector<std::size_t> &wanted, std::int64_t loop,
                                 Reporter<MatrixRecord> &reporters, JobLoop &jobs, std::ostream &err) = 0;
};

// What the checks of a matrix's programs give: success and the engine to measure on, with the launcher's identity;
// or the exit status of their refusal (said on the error stream), and no engine.
struct MatrixEngineChoice {
    ExitStatus refusal = ExitStatus::success;
    std::unique_ptr<PairsEngine> engine;
    LauncherIdentity launcher;
};

// How a matrix gets its engine once it knows it has runs to measure.
using ChooseMatrixEngine = std::function<MatrixEngineChoice(const MatrixSettings &settings, std::ostream &err)>;

// The real engines, after the programs' checks (runner/program_checks.hpp' matrix_program_refusal).
MatrixEngineChoice choose_matrix_engine(const MatrixSettings &settings, std::ostream &err);

}  // namespace sweep
