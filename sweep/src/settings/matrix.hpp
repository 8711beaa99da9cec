// A matrix's options as the command line gives them, the settings they make (checked as they are read), and those
// settings both ways in its JSON: the context it starts with, and the settings read back from it for --resume,
// with the options given again held against them.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launch/mpi_library.hpp"
#include "launch/placement.hpp"

namespace sweep {

// A matrix of this many cores or more (66 pairs), where 15 runs of 20 ms a pair would take over 20 s in one job, is
// measured by default with 12 runs of 10 ms: its many pairs spread each pair's windows over the matrix's time
// anyway, and on the flip model that plan finds a slowed core as often or more (bench/matrix_looks_model). A
// smaller matrix keeps 15 runs of 20 ms, which spread its few pairs' windows over more of the machine's spells.
inline constexpr std::size_t matrix_many_cores = 12;

struct MatrixOptions {
    std::string cores;  // empty (and no hosts): every core this process may run on
    std::string hosts;
    std::string hostfile;
    std::string size = "8";
    // Empty: 15 for cores (many short runs spread over time, so that each pair of a VM's cores meets its lower
    // level), 12 for a matrix of many cores (matrix_many_cores), 3 for hosts (a launch across hosts costs more, and
    // their links do not flip so).
    std::optional<int> repeats;
    // Empty: every pair --repeats runs, no looks. Given: every pair this many first, then only the pairs that cannot
    // say yet (stats/matrix_looks.hpp) as many more at a time, up to --repeats.
    std::optional<int> first_repeats;
    std::string loop = "auto";
    std::string window_ms;  // what --loop auto aims at; empty: 20, or 10 for a matrix of many cores
    std::string threshold = "25%";
    std::string latency;  // empty: beside this tool
    std::string csv;
    std::string json;
    std::string markdown;
    std::string output;                    // the heatmap
    std::string heatmap_order = "listed";  // the heatmap's nodes: listed, or figure
    std::string heatmap_shows = "figure";  // the heatmap's cells: figure, or tail (--tails)
    std::string summary;                   // the pairs' verdicts as CSV
    bool fail_unclear = false;
    std::string resume;
    bool sequential = false;
    std::string concurrent = "1";      // pairs at once: a number, or all
    std::string timeout;               // seconds; empty: not given
    std::string engine;                // job or runs; empty: the one job where it applies
    bool tails = false;                // each round trip timed as well (latency-matrix, --engine job)
    std::vector<std::string> exclude;  // nodes left out
    std::string job_program;           // empty: latency-matrix beside this tool
    std::vector<std::string> given;    // the options on the command line, by their long names ("--repeats")
};

// How the matrix is measured: one MPI job for the whole matrix (latency-matrix, runner/matrix_job_engine.hpp), or
// one launch of the benchmark per run (a particular benchmark binary; a launcher that cannot start such a job).
// `automatic`: the one job where the launcher can place it and no benchmark binary was named.
enum class MatrixEngine { automatic, job, runs };

struct MatrixSettings {
    NodeKind kind = NodeKind::core;
    std::vector<std::string> nodes;  // cores (as numbers) or hosts, in the order given
    std::int64_t size = 8;
    int repeats = 15;  // with looks, the most runs a pair gets
    // Looks (stats/matrix_looks.hpp): every pair measured `first_repeats` runs first, then only the pairs that
    // cannot say yet, `first_repeats` more at a time, up to `repeats`. 0 (or repeats itself): every pair `repeats`.
    int first_repeats = 0;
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
    bool heatmap_shows_tail = false;          // the heatmap's cells each pair's 99.9th percentile (--tails)
    std::string summary_path;                 // the pairs' verdicts as CSV; empty: none
    bool fail_unclear = false;                // a pair left unclear exits with ExitStatus::unclear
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

// "core" or "host", as the matrix's messages name a node.
inline std::string node_noun(NodeKind kind)
{
    return kind == NodeKind::core ? "core" : "host";
}

// --concurrent as read: "all" or a whole number from 1 up, at most half of `nodes` (one pair a node);
// std::invalid_argument otherwise.
std::size_t parse_concurrent(const std::string &text, std::size_t nodes);

// Reads the options into settings; `launcher` are the words after "--" (empty: the built-in launcher).
// With --resume of a matrix's JSON the settings are those it records, the files it names included (--csv,
// --markdown and -o may name others); an option or launcher words that differ from them are refused. A --resume
// FILE.json not there yet starts the matrix, with the options given, in it. No output may be the hostfile. Throws
// std::invalid_argument (or std::runtime_error for an unreadable hostfile, InputError for an unreadable JSON) with
// a message for the user.
MatrixSettings matrix_settings(const MatrixOptions &options, const std::vector<std::string> &launcher);

// The CSV the matrix writes: --csv, else the CSV it resumes (a resumed JSON, which is also the JSON written, is none).
std::string csv_file(const MatrixSettings &settings);

// The context of a matrix's JSON: the keys every verb writes (files/context), the settings in "options" (the
// engine that measures it, `engine`, among them), the files, the launcher's words and the MPI library.
nlohmann::json matrix_context(const MatrixSettings &settings, const std::string &launcher_version,
                              const MpiLibrary &library, MatrixEngine engine);

}  // namespace sweep
