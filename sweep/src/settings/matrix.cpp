#include "settings/matrix.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "base/units.hpp"
#include "files/context.hpp"
#include "files/input_error.hpp"
#include "files/json_file.hpp"
#include "files/matrix_record.hpp"
#include "files/replace_file.hpp"
#include "files/settings_json.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/launcher_family.hpp"
#include "plot/gnuplot.hpp"
#include "process/process.hpp"
#include "settings/node_list.hpp"
#include "settings/parsers.hpp"

namespace sweep {

std::size_t parse_concurrent(const std::string &text, std::size_t nodes)
{
    const std::size_t most = nodes / 2;  // each node in one pair at a time
    if (text == "all") {
        return std::max<std::size_t>(most, 1);
    }
    const std::optional<long long> value = parse_whole_number(text);
    if (!value || *value < 1) {
        throw std::invalid_argument(fmt::format("--concurrent {}: a number of pairs from 1 up, or all", text));
    }
    return std::min<std::size_t>(static_cast<std::size_t>(*value), std::max<std::size_t>(most, 1));
}

// The CSV the matrix writes: --csv, else the CSV it resumes (a resumed JSON, which is also the JSON written, is none).
std::string csv_file(const MatrixSettings &settings)
{
    return settings.csv_path.empty() && settings.resume_path != settings.json_path ? settings.resume_path
                                                                                   : settings.csv_path;
}

nlohmann::json matrix_context(const MatrixSettings &settings, const std::string &launcher_version,
                              const MpiLibrary &library, MatrixEngine engine)
{
    std::vector<int> cores;
    if (settings.kind == NodeKind::core) {
        for (const std::string &node : settings.nodes) {
            cores.push_back(std::stoi(node));
        }
    }
    nlohmann::json context =
        base_context({"latency-sweep matrix", launcher_version, cores, csv_file(settings), settings.markdown_path,
                      settings.repeats, settings.loop, settings.window, settings.timeout, settings.json_path});
    context["transport_variables"] = transport_variables(settings.launcher);
    record_lossless(context, "launcher", settings.launcher);
    nlohmann::json &options = context["options"];
    options["kind"] = node_noun(settings.kind);
    options["nodes"] = settings.nodes;
    options["size"] = settings.size;
    options["skip"] = settings.skip;
    options["threshold"] = settings.threshold;
    record_lossless(options, "latency", settings.latency);
    options["resume"] = settings.resume_path;
    options["sequential"] = settings.sequential;
    options["concurrent"] = settings.concurrent;
    options["exclude"] = settings.exclude;
    options["engine"] = engine == MatrixEngine::job ? "job" : "runs";
    options["tails"] = settings.tails;
    options["first_repeats"] = settings.first_repeats;
    if (engine == MatrixEngine::job) {
        options["program"] = settings.job_program;
    }
    nlohmann::json &files = context["files"];
    record_lossless(files, "json", settings.json_path);
    record_lossless(files, "heatmap", settings.heatmap_path);
    record_lossless(files, "summary", settings.summary_path);
    record_mpi_library(context, library);
    if (settings.kind == NodeKind::core) {
        context["rank_cores"] = cores;
    }
    return context;
}

namespace {

// --exclude's nodes added to those `settings` leave out, each once; a node that is not one of the matrix's is refused.
void add_excluded(MatrixSettings &settings, const std::vector<std::string> &exclude)
{
    for (const std::string &node : exclude) {
        if (std::find(settings.nodes.begin(), settings.nodes.end(), node) == settings.nodes.end()) {
            throw std::invalid_argument(fmt::format("--exclude {}: not one of the matrix's {}s", node,
                                                    settings.kind == NodeKind::core ? "core" : "host"));
        }
        if (std::find(settings.exclude.begin(), settings.exclude.end(), node) == settings.exclude.end()) {
            settings.exclude.push_back(node);
        }
    }
}

// Two nodes at least besides those `settings` leave out, or std::invalid_argument.
void check_nodes_left(const MatrixSettings &settings)
{
    if (settings.nodes.size() - settings.exclude.size() < 2) {
        throw std::invalid_argument(fmt::format("a matrix needs at least two {}s besides the excluded ones; {} left",
                                                settings.kind == NodeKind::core ? "core" : "host",
                                                settings.nodes.size() - settings.exclude.size()));
    }
}

MatrixSettings settings_from_options(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    MatrixSettings settings;
    if (!options.hosts.empty() || !options.hostfile.empty()) {
        settings.kind = NodeKind::host;
        settings.nodes = options.hosts.empty() ? read_hostfile(options.hostfile) : parse_host_list(options.hosts);
    } else {
        const std::vector<int> cores = options.cores.empty() ? usable_cores() : parse_core_list(options.cores);
        // The built-in launcher starts the ranks here, where this process's mask says which CPUs they may have;
        // launcher words of one's own may start them on another host (srun), where the placement check judges.
        if (const std::string problem = launcher.empty() ? unusable_cores(cores) : ""; !problem.empty()) {
            throw std::invalid_argument("--cores: " + problem);
        }
        for (int core : cores) {
            settings.nodes.push_back(std::to_string(core));
        }
    }
    if (settings.nodes.size() < 2 || settings.nodes.size() > most_matrix_nodes) {
        throw std::invalid_argument(fmt::format(
            "a matrix needs at least two {}s{}; {} given", settings.kind == NodeKind::core ? "core" : "host",
            settings.nodes.size() < 2 ? "" : fmt::format(" and pairs at most {}", most_matrix_nodes),
            settings.nodes.size()));
    }
    if (options.size.find_first_of(",") != std::string::npos || parse_size_list(options.size).size() != 1) {
        throw std::invalid_argument(
            fmt::format("--sizes {}: a matrix measures one size, such as 8 or 4K", options.size));
    }
    settings.size = parse_size(options.size);
    if (settings.size > max_message_size) {
        throw std::invalid_argument(fmt::format("--sizes {} is above the benchmark's largest message, {} bytes",
                                                options.size, max_message_size));
    }
    const bool many_cores = settings.kind == NodeKind::core && settings.nodes.size() >= matrix_many_cores;
    settings.repeats = options.repeats.value_or(settings.kind == NodeKind::core ? (many_cores ? 12 : 15) : 3);
    settings.first_repeats = options.first_repeats.value_or(0);
    if (settings.first_repeats > settings.repeats) {
        throw std::invalid_argument(fmt::format("--first-repeats {} is more than --repeats {}, the most a pair gets",
                                                settings.first_repeats, settings.repeats));
    }
    settings.loop = parse_loop(options.loop);
    settings.window = parse_window_ms(!options.window_ms.empty() ? options.window_ms : many_cores ? "10" : "20");
    settings.threshold = parse_threshold(options.threshold);
    settings.launcher = launcher.empty() ? std::vector<std::string>{built_in_launcher()} : launcher;
    settings.latency = options.latency.empty() ? default_latency_path() : absolute_program(options.latency);
    if (settings.latency.find('/') == std::string::npos) {
        throw std::invalid_argument(
            fmt::format("the benchmark '{}' was not found on PATH (see --latency)", settings.latency));
    }
    settings.latency_given = !options.latency.empty();
    settings.engine = options.engine == "job"    ? MatrixEngine::job
                      : options.engine == "runs" ? MatrixEngine::runs
                                                 : MatrixEngine::automatic;
    if (settings.engine == MatrixEngine::job && settings.latency_given) {
        throw std::invalid_argument("--latency names a benchmark binary, which only --engine runs measures (one "
                                    "launch per run); --engine job measures with latency-matrix");
    }
    settings.job_program =
        options.job_program.empty() ? beside_this_tool("latency-matrix") : absolute_program(options.job_program);
    settings.tails = options.tails;
    if (settings.tails && settings.engine == MatrixEngine::runs) {
        throw std::invalid_argument("--tails times each round trip in latency-matrix: it needs --engine job");
    }
    add_excluded(settings, options.exclude);
    check_nodes_left(settings);
    settings.where = beside_this_tool("latency-where");
    settings.csv_path = options.csv;
    settings.json_path = options.json;
    settings.markdown_path = options.markdown;
    settings.heatmap_path = options.output;
    settings.heatmap_by_figure = options.heatmap_order == "figure";
    settings.heatmap_shows_tail = options.heatmap_shows == "tail";
    settings.summary_path = options.summary;
    settings.fail_unclear = options.fail_unclear;
    if (!settings.heatmap_path.empty()) {
        picture_format(settings.heatmap_path);  // a picture it cannot draw is refused before the pairs are measured
    }
    settings.resume_path = options.resume;
    settings.sequential = options.sequential;
    settings.concurrent = parse_concurrent(options.concurrent, settings.nodes.size());
    if (!options.timeout.empty()) {
        settings.timeout = parse_timeout(options.timeout);
    }
    return settings;
}

std::string loop_text(const std::optional<std::int64_t> &loop)
{
    return loop ? std::to_string(*loop) : "auto";
}

std::string timeout_text(const std::optional<std::chrono::milliseconds> &timeout)
{
    if (!timeout) {
        return "the default limit";
    }
    return timeout->count() == 0 ? "0 (none)" : fmt::format("{:g}", static_cast<double>(timeout->count()) / 1000.0);
}

// The nodes a matrix's JSON leaves out, as --exclude takes them: each one of its nodes, and two nodes left besides.
void check_recorded_exclude(const nlohmann::json &o)
{
    if (!o["exclude"].is_array()) {
        throw std::invalid_argument("options.exclude: not a list of nodes");
    }
    MatrixSettings recorded;
    recorded.kind = o.value("kind", "") == "host" ? NodeKind::host : NodeKind::core;
    for (const nlohmann::json &node : o["nodes"]) {
        recorded.nodes.push_back(recorded_text(node));
    }
    std::vector<std::string> exclude;
    for (const nlohmann::json &node : o["exclude"]) {
        exclude.push_back(recorded_text(node));
    }
    try {
        add_excluded(recorded, exclude);
        check_nodes_left(recorded);
    } catch (const std::invalid_argument &error) {
        throw std::invalid_argument(fmt::format("options.exclude: {}", error.what()));
    }
}

// A matrix's JSON may be edited or come from someone else: what it records passes the command line's checks, by the
// same parsers, before it is taken (host names as --hosts, cores as --cores, every count in its option's range).
void check_recorded_matrix(const nlohmann::json &o, const std::string &path)
{
    try {
        const auto whole = [&](const char *key) { return recorded_whole(o.at(key), fmt::format("options.{}", key)); };
        if (o.at("nodes").is_array() && o["nodes"].size() > most_matrix_nodes) {
            throw std::invalid_argument(fmt::format("options.nodes: {} nodes; a matrix pairs from two to {}",
                                                    o["nodes"].size(), most_matrix_nodes));
        }
        if (o.at("nodes").is_array() && o.value("kind", "") == "host") {
            for (const nlohmann::json &node : o["nodes"]) {
                const std::string host = recorded_text(node);
                if (const std::string problem = host_name_problem(host); !problem.empty()) {
                    throw std::invalid_argument("options.nodes: " + problem);
                }
            }
        } else if (o.at("nodes").is_array()) {
            std::vector<std::string> cores;
            for (const nlohmann::json &node : o["nodes"]) {
                cores.push_back(recorded_text(node));
            }
            parse_core_list(fmt::format("{}", fmt::join(cores, ",")));
        }
        parse_sizes(std::to_string(whole("size")));
        check_count("--repeats", whole("repeats"), 1, most_repeats);
        if (o.contains("first_repeats")) {
            check_count("--first-repeats", whole("first_repeats"), 0, whole("repeats"));
        }
        if (o.at("loop") != "auto") {
            parse_loop(recorded_text(o["loop"]));
        }
        check_count("--skip", whole("skip"), 0, most_skip);
        check_count("--concurrent", whole("concurrent"), 1, std::numeric_limits<int>::max());
        // Recorded as the fraction it is, and given to --threshold's own check as the percentage it means.
        const nlohmann::json &threshold = o.at("threshold");
        if (!threshold.is_number()) {
            throw std::invalid_argument(fmt::format("options.threshold: '{}' is not a number", json_text(threshold)));
        }
        parse_threshold(fmt::format("{:.17g}%", threshold.get<double>() * 100.0));
        if (o.contains("window_ms")) {
            parse_window_ms(std::to_string(whole("window_ms")));
        }
        if (o.contains("timeout_s") && o["timeout_s"] != "auto") {
            parse_timeout(recorded_text(o["timeout_s"]));
        }
        if (o.contains("exclude")) {
            check_recorded_exclude(o);
        }
    } catch (const std::invalid_argument &error) {
        throw InputError(path, 0, fmt::format("the options it records: {}", error.what()));
    } catch (const nlohmann::json::exception &error) {
        throw InputError(path, 0, fmt::format("not the JSON of a latency-sweep matrix: {}", json_library_text(error)));
    }
}

// The settings a matrix's JSON records, with its runs read by the verb (verbs/matrix) from the same file;
// `recorded_json` gets the path the JSON had when it was written ("" when it does not say).
MatrixSettings recorded_settings(const std::string &path, std::string &recorded_json)
{
    const nlohmann::json d = read_matrix_json_document(path);
    const nlohmann::json &o = d["options"];
    check_recorded_matrix(o, path);
    MatrixSettings settings;
    try {
        const std::string kind = o.at("kind").get<std::string>();
        if (kind != "core" && kind != "host") {
            throw std::invalid_argument(fmt::format("options.kind '{}' is neither core nor host", kind));
        }
        settings.kind = kind == "core" ? NodeKind::core : NodeKind::host;
        settings.nodes = o.at("nodes").get<std::vector<std::string>>();
        settings.size = o.at("size").get<std::int64_t>();
        settings.repeats = o.at("repeats").get<int>();
        // Matrices written before looks were recorded measured every pair alike.
        settings.first_repeats = o.value("first_repeats", 0);
        settings.loop = count_or_auto_from_json(o.at("loop"));
        settings.skip = o.at("skip").get<std::int64_t>();
        settings.threshold = o.at("threshold").get<double>();
        settings.latency = recorded_lossless(o, "latency").get<std::string>();
        settings.sequential = o.at("sequential").get<bool>();
        // At most a pair for every two nodes, as --concurrent is bounded.
        settings.concurrent =
            parse_concurrent(std::to_string(o.at("concurrent").get<long long>()), settings.nodes.size());
        // Matrices written before these were recorded measured with the defaults.
        settings.window = std::chrono::milliseconds(o.value("window_ms", std::int64_t{20}));
        if (o.contains("timeout_s")) {
            settings.timeout = timeout_from_json(o["timeout_s"]);
        }
        settings.launcher = recorded_lossless(d, "launcher").get<std::vector<std::string>>();
        const nlohmann::json files = d.value("files", nlohmann::json::object());
        settings.csv_path = recorded_path(files, "csv");
        settings.markdown_path = recorded_path(files, "markdown");
        settings.heatmap_path = recorded_path(files, "heatmap");
        settings.summary_path = recorded_path(files, "summary");
        recorded_json = recorded_path(files, "json");
    } catch (const std::exception &error) {
        throw InputError(path, 0, fmt::format("not the JSON of a latency-sweep matrix: {}", error.what()));
    }
    if (settings.nodes.size() < 2 || settings.repeats < 1 || settings.concurrent < 1 || settings.launcher.empty() ||
        settings.size < 0 || settings.size > max_message_size) {
        throw InputError(path, 0, "its options are not those of a matrix any run of latency-sweep measures");
    }
    settings.where = beside_this_tool("latency-where");
    // The engine it was measured with (matrices from before the one-job engine: one launch per run), and the nodes
    // it left out.
    settings.job_program = beside_this_tool("latency-matrix");
    settings.engine = o.value("engine", std::string("runs")) == "job" ? MatrixEngine::job : MatrixEngine::runs;
    settings.exclude = o.value("exclude", std::vector<std::string>{});
    settings.tails = o.value("tails", false) && settings.engine == MatrixEngine::job;
    settings.resume_path = path;
    settings.json_path = path;
    return settings;
}

// The options given again to a resumed matrix, held against the settings it records (`recorded`): one whose value
// differs is refused. `asked` is what the options make, read as for a new matrix.
void refuse_differing_options(const MatrixOptions &options, const MatrixSettings &asked, const MatrixSettings &recorded)
{
    const auto differs = [&](const std::string &option, bool same, const std::string &given,
                             const std::string &in_file) {
        if (!same) {
            throw std::invalid_argument(
                fmt::format("{} {} differs from {}, whose matrix has {}: a resumed matrix measures with the settings "
                            "it began with (give the option as recorded, or none; or start a new file)",
                            option, given, options.resume, in_file));
        }
    };
    // "1,2,3", or with the kind when the kinds differ ("cores 1,2" against "hosts n1,n2").
    const auto nodes_text = [&](const MatrixSettings &s) {
        const std::string list = fmt::format("{}", fmt::join(s.nodes, ","));
        return asked.kind == recorded.kind ? list
                                           : fmt::format("{} {}", s.kind == NodeKind::core ? "cores" : "hosts", list);
    };
    const auto percent = [](double fraction) { return fmt::format("{:g}%", fraction * 100.0); };
    for (const std::string &option : options.given) {
        if (option == "--cores" || option == "--hosts" || option == "--hostfile") {
            differs(option, asked.kind == recorded.kind && asked.nodes == recorded.nodes, nodes_text(asked),
                    nodes_text(recorded));
        } else if (option == "--sizes" || option == "--size") {
            differs(option, asked.size == recorded.size, std::to_string(asked.size), std::to_string(recorded.size));
        } else if (option == "--repeats") {
            differs(option, asked.repeats == recorded.repeats, std::to_string(asked.repeats),
                    std::to_string(recorded.repeats));
        } else if (option == "--first-repeats") {
            differs(option, asked.first_repeats == recorded.first_repeats, std::to_string(asked.first_repeats),
                    std::to_string(recorded.first_repeats));
        } else if (option == "--loop") {
            differs(option, asked.loop == recorded.loop, loop_text(asked.loop), loop_text(recorded.loop));
        } else if (option == "--window-ms") {
            differs(option, asked.window == recorded.window, std::to_string(asked.window.count()),
                    std::to_string(recorded.window.count()));
        } else if (option == "--threshold") {
            differs(option, asked.threshold == recorded.threshold, percent(asked.threshold),
                    percent(recorded.threshold));
        } else if (option == "--latency") {
            differs(option, asked.latency == recorded.latency, asked.latency, recorded.latency);
        } else if (option == "--sequential") {
            differs(option, recorded.sequential, "on", recorded.sequential ? "on" : "off");
        } else if (option == "--concurrent") {
            differs(option, asked.concurrent == recorded.concurrent, std::to_string(asked.concurrent),
                    std::to_string(recorded.concurrent));
        } else if (option == "--timeout") {
            differs(option, asked.timeout == recorded.timeout, timeout_text(asked.timeout),
                    timeout_text(recorded.timeout));
        } else if (option == "--json") {
            differs(option, options.json == options.resume, options.json, options.resume);
        }
    }
}

// No command is taken from the file: the built-in launcher is this tool's own, any other words must be given again
// after --, as recorded; the benchmark it names is checked as --latency is (made absolute; verbs/matrix checks it
// can start).
void check_recorded_programs(const MatrixOptions &options, const std::vector<std::string> &launcher,
                             MatrixSettings &settings)
{
    std::vector<std::string> recorded_launcher = settings.launcher;
    recorded_launcher.front() = absolute_program(recorded_launcher.front());
    if (launcher.empty() && recorded_launcher != std::vector<std::string>{absolute_program(built_in_launcher())}) {
        throw std::invalid_argument(
            fmt::format("{} was measured under launcher words of its own ({}); a resume does not run a command read "
                        "from a file: give the words again after --",
                        options.resume, join_command(settings.launcher)));
    }
    if (!launcher.empty() && launcher != recorded_launcher) {
        throw std::invalid_argument(fmt::format(
            "the launcher words after -- differ from those {} records ({}): a resumed matrix is launched as it "
            "began (give them as recorded)",
            options.resume, join_command(settings.launcher)));
    }
    settings.launcher = recorded_launcher;
    settings.latency = absolute_program(settings.latency);
    const std::string problem =
        settings.latency.find('/') == std::string::npos ? "was not found on PATH" : not_runnable(settings.latency);
    if (!problem.empty()) {
        throw std::invalid_argument(fmt::format("the benchmark '{}' that {} records {} (see --latency)",
                                                settings.latency, options.resume, problem));
    }
}

// The files a resumed matrix writes: those the options name, else beside the JSON (by the names they had beside
// it, `recorded_json` the JSON's own path as recorded), never a path taken from the file.
void take_resumed_outputs(const MatrixOptions &options, const std::string &recorded_json, MatrixSettings &settings)
{
    const auto output = [&](const std::string &recorded, const std::string &given, const std::string &extension,
                            const std::string &option) {
        return resumed_output_path(options.resume, recorded, given, extension, option, std::cerr, recorded_json);
    };
    settings.csv_path = output(settings.csv_path, options.csv, ".csv", "--csv");
    settings.markdown_path = output(settings.markdown_path, options.markdown, ".md", "--markdown");
    settings.heatmap_path = output(settings.heatmap_path, options.output,
                                   std::filesystem::path(settings.heatmap_path).extension().string(), "-o");
    settings.summary_path = output(settings.summary_path, options.summary, ".summary.csv", "--summary");
}

// The resumed matrix's settings, the given options held against them: one that differs is refused.
MatrixSettings resumed_settings(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    std::string recorded_json;
    MatrixSettings settings = recorded_settings(options.resume, recorded_json);
    // What the options given would set, read as for a new matrix (only when one that shapes the runs is given).
    const bool shaping = std::any_of(options.given.begin(), options.given.end(), [](const std::string &option) {
        return option != "--resume" && option != "--csv" && option != "--markdown" && option != "--output" &&
               option != "--json" && option != "--exclude" && option != "--engine" && option != "--job-program" &&
               option != "--summary" && option != "--fail-unclear" && option != "--heatmap-order" &&
               option != "--heatmap-shows";
    });
    if (shaping) {
        MatrixOptions without_resume = options;
        without_resume.resume.clear();
        refuse_differing_options(options, settings_from_options(without_resume, launcher), settings);
    } else {
        refuse_differing_options(options, settings, settings);
    }
    check_recorded_programs(options, launcher, settings);
    // A resumed matrix may leave out a node that was lost, or take the other engine.
    add_excluded(settings, options.exclude);
    check_nodes_left(settings);
    if (!options.engine.empty()) {
        settings.engine = options.engine == "job" ? MatrixEngine::job : MatrixEngine::runs;
    }
    if (!options.job_program.empty()) {
        settings.job_program = absolute_program(options.job_program);
    }
    take_resumed_outputs(options, recorded_json, settings);
    settings.fail_unclear = options.fail_unclear;
    settings.heatmap_by_figure = options.heatmap_order == "figure";
    settings.heatmap_shows_tail = options.heatmap_shows == "tail";
    if (!settings.heatmap_path.empty()) {
        picture_format(settings.heatmap_path);
    }
    return settings;
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The settings of a new matrix, or of the one --resume carries on.
MatrixSettings settings_as_given(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    if (options.resume.empty()) {
        return settings_from_options(options, launcher);
    }
    std::error_code error;
    const bool there = std::filesystem::exists(options.resume, error);
    if (there && is_json_file(options.resume)) {
        return resumed_settings(options, launcher);
    }
    MatrixSettings settings = settings_from_options(options, launcher);
    if (there || !ends_with(options.resume, ".json")) {
        // A CSV resumed: it is continued as a CSV, and the JSON is another file.
        check_distinct_files({{"--resume", options.resume}, {"--json", options.json}});
    } else {
        // The first of the commands run until the matrix is done: it begins the JSON they resume.
        if (!options.json.empty() && options.json != options.resume) {
            throw std::invalid_argument("--json: the JSON of a resumed matrix is the file it resumes, " +
                                        options.resume);
        }
        settings.json_path = options.resume;
    }
    return settings;
}

}  // namespace

MatrixSettings matrix_settings(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    MatrixSettings settings = settings_as_given(options, launcher);
    // The hosts are read from it as the matrix starts; an output on it would replace them.
    check_outputs_apart_from_file({{"--csv", settings.csv_path},
                                   {"--resume", settings.resume_path},
                                   {"--json", settings.json_path},
                                   {"--markdown", settings.markdown_path},
                                   {"--summary", settings.summary_path},
                                   {"-o", settings.heatmap_path}},
                                  {"--hostfile", options.hostfile});
    settings.launcher_given = launcher;
    return settings;
}

}  // namespace sweep
