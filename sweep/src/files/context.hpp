// Facts every exported document starts with: the date (UTC, ISO 8601), the host name, the machine (CPU model,
// CPU count, kernel) and the transport variables in force, so that a figure can be traced to where it came from.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace sweep {

std::string utc_timestamp();
// "2026-12-22T07:12:05.123Z"
std::string utc_timestamp_ms(std::chrono::system_clock::time_point when);
std::string host_name();

// {"cpu_model": "...", "cpus": 15, "kernel": "6.1.0-18-amd64"}; a fact that cannot be read is left out.
nlohmann::json machine_facts();

// The variables that choose the ranks' transports, NAME to VALUE: this process's UCX_*, OMPI_MCA_* and FI_*, then
// those the launcher's words set (Hydra's -genv/-env NAME VALUE, Open MPI's -x NAME[=VALUE] and --mca KEY VALUE as
// OMPI_MCA_KEY, srun's --export=NAME=VALUE,...), which win.
nlohmann::json transport_variables(const std::vector<std::string> &launcher_words);

}  // namespace sweep
