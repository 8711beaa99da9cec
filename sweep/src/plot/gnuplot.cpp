#include "plot/gnuplot.hpp"

#include "process/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace sweep {
namespace {

// Long enough for the largest heatmap (1400 pixels a side, a few thousand cells).
constexpr std::chrono::seconds gnuplot_time_limit{60};

}  // namespace

std::string gnuplot_quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return out + "'";
}

std::string picture_format(const std::string &output)
{
    std::string extension = std::filesystem::path(output).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension == ".svg") {
        return "svg";
    }
    if (extension == ".png") {
        return "png";
    }
    throw std::invalid_argument(fmt::format("{}: the picture must end in .svg or .png", output));
}

int draw_with_gnuplot(const std::string &script, const std::string &output, std::ostream &err)
{
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    ProcessRequest request;
    request.argv = {"gnuplot"};
    request.input = script;
    request.timeout = gnuplot_time_limit;
    const ProcessResult result = run_process(request);
    if (result.ending == ProcessEnding::not_started) {
        err << fmt::format("latency-sweep: gnuplot is not installed, and it draws the pictures (Debian: apt-get "
                           "install gnuplot-nox); {} was not drawn\n",
                           output);
        return 3;
    }
    std::string reason;
    if (result.ending == ProcessEnding::exited && result.exit_code == 0) {
        if (std::filesystem::exists(output)) {
            return 0;
        }
        reason = "gnuplot wrote no picture";
    } else if (result.ending == ProcessEnding::exited) {
        reason = fmt::format("gnuplot exited with status {}", result.exit_code);
    } else {
        reason = result.why();
    }
    err << "latency-sweep: " << failure_message("cannot draw " + output, reason, result.command, result.stderr_text);
    return 3;
}

}  // namespace sweep
