// The MPI library the ranks really load, for the files: latency-mpi-version (installed beside this tool) started
// once under the same launcher and words as the benchmark, with a time limit. Its failure is a note in the context,
// never a failed sweep.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sweep {

struct MpiLibrary {
    std::string version;  // the library's own version string (MPI_Get_library_version), may span lines; empty: unknown
    std::string note;     // why it is unknown, or what went wrong while it was asked
};

// `argv`: the launcher's words with the probe as the program (e.g. LaunchWords::command(probe, {})).
MpiLibrary probe_mpi_library(const std::vector<std::string> &argv,
                             std::chrono::milliseconds limit = std::chrono::seconds(20));

// The probe installed beside this tool.
std::string mpi_version_probe_path();

// The probe installed beside this tool, started by the words `command` gives for it as the program; a note, and
// nothing started, when it is not there.
MpiLibrary
probe_installed_mpi_library(const std::function<std::vector<std::string>(const std::string &probe)> &command);

// Puts the library in a file's context: "mpi_library", and "mpi_library_note" when there is a note.
void record_mpi_library(nlohmann::json &context, const MpiLibrary &library);

}  // namespace sweep
