// The settings of a matrix, which the `matrix` verb (verbs/matrix.hpp) and its one-job engine
// (runner/matrix_job_engine.hpp) share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "launch/placement.hpp"
#include "process/process.hpp"
#include "runner/job_loop.hpp"

namespace sweep {

// How the matrix is measured: one MPI job for the whole matrix (latency-matrix, runner/matrix_job_engine.hpp), or
// one launch of the benchmark per run (a particular benchmark binary; a launcher that cannot start such a job).
// `automatic`: the one job where the launcher can place it and no benchmark binary was named.
enum class MatrixEngine { automatic, job, runs };

struct MatrixSettings {
    NodeKind kind = NodeKind::core;
    std::vector<std::string> nodes;  // cores (as numbers) or hosts, in the order given
    std::int64_t size = 8;
    int repeats = 15;
    std::optional<std::int64_t> loop;  // nullopt: found once, on the first pair measured
    std::int64_t skip = 10;
    std::chrono::milliseconds window{20};  // the timed window --loop auto aims at
    std::vector<std::string> launcher;     // the launcher and its own words, before the placement
    std::string latency;                   // the benchmark binary
    std::string where;                     // the placement probe, latency-where
    bool latency_given = false;            // --latency named the benchmark (the one-launch-per-run engine)
    MatrixEngine engine = MatrixEngine::automatic;
    std::string job_program;           // the one-job engine's MPI program, latency-matrix
    std::vector<std::string> exclude;  // nodes left out (a lost node): their pairs are not measured
    double threshold = 0.25;           // outliers: a fraction above the median of all pairs
    std::string csv_path;              // empty: none (the resumed file when resuming)
    std::string json_path;
    std::vector<std::string> launcher_given;  // the words after -- (empty: built in), for the resume hint
    std::string markdown_path;                // the table of medians as Markdown; empty: none
    std::string heatmap_path;                 // .svg or .png; empty: none
    bool heatmap_by_figure = false;           // the heatmap's nodes by their typical figure, not as listed
    std::string summary_path;                 // the pairs' verdicts as CSV; empty: none
    bool fail_unclear = false;                // a pair left unclear exits with unclear_exit_status
    std::string resume_path;                  // a CSV of an earlier matrix whose runs are not measured again
    bool sequential = false;                  // each pair's runs back to back, not one run per pair per pass
    // Disjoint pairs measured at once, each its own job, in the rounds of a round-robin tournament
    // (runner/schedule.hpp); 1: one pair at a time. At most half the nodes.
    std::size_t concurrent = 1;
    // Per job (--timeout): nullopt, the default limit (runner/run_limit.hpp); zero: none.
    std::optional<std::chrono::milliseconds> timeout;
    // Each round trip of a window timed as well (latency-matrix's plan --tails on; the one-job engine only): each
    // pair's 99.9th percentile, and the nodes whose pairs' tails stand out (stats/noisy_nodes.hpp).
    bool tails = false;
};

// What measuring the matrix ended with, by either engine.
enum class MatrixEnding { done, failed, interrupted };

// "core" or "host", as the matrix's messages name a node.
inline std::string node_noun(NodeKind kind)
{
    return kind == NodeKind::core ? "core" : "host";
}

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
