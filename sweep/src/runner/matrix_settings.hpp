// What the `matrix` verb (verbs/matrix.hpp) and its two engines (runner/matrix_rounds.hpp,
// runner/matrix_job_engine.hpp) share besides its settings (settings/matrix.hpp): how measuring it ended, and the
// words of their messages.
#pragma once

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "process/process.hpp"
#include "runner/job_loop.hpp"
#include "settings/matrix.hpp"

namespace sweep {

// What measuring the matrix ended with, by either engine.
enum class MatrixEnding { done, failed, interrupted };

// "3 pairs", "1 round": a count and its noun, as the matrix's messages give them.
inline std::string counted(std::size_t n, const std::string &thing)
{
    return fmt::format("{} {}{}", n, thing, n == 1 ? "" : "s");
}

// The end of a long matrix's warning: how Ctrl-C leaves it and how to carry it on: the command that resumes its
// JSON; without one, --resume of its CSV with every option again; without either, that no file keeps its `unit`s
// ("run", "window").
inline std::string carry_on_advice(const MatrixSettings &settings, const std::string &unit)
{
    if (!settings.json_path.empty()) {
        return fmt::format("Ctrl-C stops it with every {} done in the files, and {} carries on", unit,
                           resume_command("matrix", settings.json_path, settings.launcher_given));
    }
    const std::string csv = settings.csv_path.empty() ? settings.resume_path : settings.csv_path;
    if (!csv.empty()) {
        return fmt::format("Ctrl-C stops it with every {} done in {}, and --resume {} with the same options carries "
                           "on (--json FILE: a resume that needs no options)",
                           unit, csv, join_command({csv}));
    }
    return fmt::format("no file keeps its {}s: --json FILE keeps them for --resume after Ctrl-C", unit);
}

}  // namespace sweep
