/*
 * Runs a probe program under the caller's launcher words and turns its output into a version
 * string or a note. probe_installed_mpi_library looks for the probe beside this tool, lets the
 * caller's function build the command line and hands it to probe_mpi_library, which runs it under
 * a time limit. A missing probe or a failed run comes back as a note, which record_mpi_library
 * copies into the JSON context.
 */
#include "launch/mpi_library.hpp"

#include "launch/beside_tool.hpp"
#include "process/process.hpp"

#include <fmt/format.h>

#include <unistd.h>

namespace sweep {

std::string mpi_version_probe_path()
{
    return beside_this_tool("latency-mpi-version");
}

MpiLibrary probe_installed_mpi_library(const std::function<std::vector<std::string>(const std::string &probe)> &command)
{
    const std::string probe = mpi_version_probe_path();
    if (::access(probe.c_str(), X_OK) != 0) {
        return {"", fmt::format("{} is not there", probe)};
    }
    return probe_mpi_library(command(probe));
}

void record_mpi_library(nlohmann::json &context, const MpiLibrary &library)
{
    context["mpi_library"] = library.version;
    if (!library.note.empty()) {
        context["mpi_library_note"] = library.note;
    }
}

MpiLibrary probe_mpi_library(const std::vector<std::string> &argv, std::chrono::milliseconds limit)
{
    MpiLibrary library;
    if (argv.empty()) {
        library.note = "no launcher";
        return library;
    }
    ProcessRequest request;
    request.argv = argv;
    request.timeout = limit;
    request.stdout_edge = request.stderr_edge = job_output_edge;
    request.flood_limit = job_flood_limit;
    const ProcessResult result = run_process(request);
    std::string text = result.stdout_text;
    // Only the end is trimmed, so line breaks inside a version stay. Output of nothing but blanks
    // becomes empty, and a timed-out run with it counts as failed.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // A library that hangs in MPI_Finalize after its output (MPICH 4.0 with UCX over TCP) still said its version.
    if (result.exited_zero() || (result.ending == ProcessEnding::timed_out && !text.empty())) {
        library.version = text;
        // A run that timed out after its output fills both fields: the version and the reason for
        // the note.
        if (!result.exited_zero()) {
            library.note = "latency-mpi-version " + result.why();
        }
        return library;
    }
    library.note = fmt::format("latency-mpi-version {}: {}", result.why(), join_command(argv));
    return library;
}

}  // namespace sweep
