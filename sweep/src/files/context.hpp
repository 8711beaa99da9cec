// Facts every exported document starts with: the date (UTC, ISO 8601), the host name, the machine (CPU model,
// CPU count, kernel) and the transport variables in force, so that a figure can be traced to where it came from.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

std::string utc_timestamp();
// "2026-12-22T07:12:05.123Z"
std::string utc_timestamp_ms(std::chrono::system_clock::time_point when);
std::string host_name();

// {"cpu_model": "...", "cpus": 15, "kernel": "6.1.0-18-amd64", "caches": [...], "load_average_start": [...],
// "cores": [...]}; a fact that cannot be read is left out. "caches" are CPU 0's (cache_facts), "cores" those of
// `cores`, the CPUs the ranks run on (core_facts), left out when none is given.
nlohmann::json machine_facts(const std::vector<int> &cores = {});

// CPU 0's caches, from sysfs: [{"level": 1, "type": "Data", "size": "32K", "shared_cpus": "0"}, ...]; [] when
// not readable (a container without sysfs).
nlohmann::json cache_facts();

// For each of `cores`: {"cpu": 8, "smt_siblings": "8,23" (the hardware threads of its core, itself included),
// "governor": "performance", "frequency_mhz": 2994.2, "max_frequency_mhz": 3500}, each fact only where readable
// (a VM often has no cpufreq; the frequency then comes from /proc/cpuinfo).
nlohmann::json core_facts(const std::vector<int> &cores);

// The load average over 1, 5 and 15 minutes ([0.52, 0.58, 0.59]), or null when /proc/loadavg cannot be read.
nlohmann::json load_average();

// Sets document["machine"]["load_average_end"] to the load average now, when the document has a machine: what
// else ran while the figures were measured, beside the load at the start.
void record_load_at_end(nlohmann::json &document);

// The variables that choose the ranks' transports, NAME to VALUE: this process's UCX_*, OMPI_MCA_* and FI_*, then
// those the launcher's words set (Hydra's -genv/-env NAME VALUE, Open MPI's -x NAME[=VALUE] and --mca KEY VALUE as
// OMPI_MCA_KEY, srun's --export=NAME=VALUE,...), which win.
nlohmann::json transport_variables(const std::vector<std::string> &launcher_words);

// What every measuring verb's document starts with.
struct BaseContext {
    std::string tool;              // "latency-sweep", or "latency-sweep matrix"
    std::string launcher_version;  // the launcher's --version line
    std::vector<int> cores;        // the ranks' cores, for the machine's facts; none when they are not this tool's
    std::string csv_path;          // the files written beside the JSON, "" for none
    std::string markdown_path;
    // The settings every verb has, for "options".
    int repeats = 0;
    std::optional<std::int64_t> loop;  // nullopt: --loop auto
    std::chrono::milliseconds window{0};
    std::optional<std::chrono::milliseconds> timeout;  // nullopt: the default limit
    std::string json_path;  // the JSON itself, for a resume to find the files that were beside it
};

// The keys every verb's document holds: tool, tool_version, date, host, launcher_version, machine, files (csv,
// markdown and json) and options (repeats, loop, window_ms and timeout_s), to which each verb adds its own.
nlohmann::json base_context(const BaseContext &base);

}  // namespace sweep
