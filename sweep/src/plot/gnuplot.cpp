/*
 * Builds the pieces of gnuplot scripts that the plots share, and runs gnuplot on a finished
 * script. The plots join a terminal line, title lines and quoted texts with commands of their own.
 * draw_with_gnuplot then feeds the whole script to the process and takes the picture from its
 * standard output. The format derived from the output's name picks the completeness check, and the
 * output is replaced only after that check passes.
 */
#include "plot/gnuplot.hpp"

#include "files/replace_file.hpp"
#include "process/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace sweep {
namespace {

// Long enough for the largest heatmap (a few thousand cells).
constexpr std::chrono::seconds gnuplot_time_limit{60};

}  // namespace

// Works byte by byte, so the bytes of UTF-8 text above 0x7f pass unchanged. "it's" becomes
// 'it''s', outer quotes included: callers add none.
std::string gnuplot_quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        // A plain char may be signed; a byte above 0x7f would then compare below 0x20 and be
        // blanked.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += ' ';
        } else if (c == '\'') {
            out += "''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string picture_format(const std::string &output)
{
    std::string extension = std::filesystem::path(output).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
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

// The subtitle takes label tag 1, so another label in the same script needs a different tag; the
// heatmap's legend uses 2.
std::string title_lines(const std::string &title, const std::string &subtitle, int subtitle_points)
{
    std::string script = "set title " + gnuplot_quoted(title) + " offset 0,1\n";
    if (!subtitle.empty()) {
        script += "set label 1 " + gnuplot_quoted(subtitle) +
                  fmt::format(" at graph 0.5, graph 1 offset 0,1.2 center font ',{}' textcolor rgb '#555555'\n",
                              subtitle_points);
    }
    return script + "set tmargin 5\n";
}

std::string terminal_line(const std::string &format, int width, int height, int font_points)
{
    // Whatever is not "svg" gets the PNG terminal, so `format` must come from picture_format.
    if (format == "svg") {
        return fmt::format("set terminal svg size {},{} dynamic noenhanced font 'Sans,{}' background rgb 'white'\n",
                           width, height, font_points);
    }
    return fmt::format("set terminal pngcairo size {},{} noenhanced font 'Sans,{}' background rgb 'white'\n", width,
                       height, font_points);
}

bool picture_complete(const std::string &format, const std::string &bytes)
{
    if (format == "svg") {
        // Only white space may follow the last closing tag, whose length is the 6.
        const std::size_t end = bytes.rfind("</svg>");
        return bytes.rfind("<?xml", 0) == 0 && end != std::string::npos &&
               bytes.find_first_not_of(" \t\r\n", end + 6) == std::string::npos;
    }
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    // The end chunk carries no data, so its type and checksum are the same eight bytes in each
    // PNG.
    static const std::string last_chunk = std::string("IEND\xae\x42\x60\x82", 8);
    // The size test comes first: it keeps the subtraction from wrapping on short input.
    return bytes.size() > signature.size() + last_chunk.size() && bytes.rfind(signature, 0) == 0 &&
           bytes.compare(bytes.size() - last_chunk.size(), last_chunk.size(), last_chunk) == 0;
}

ExitStatus draw_with_gnuplot(const std::string &script, const std::string &output, std::ostream &err)
{
    std::string format;
    try {
        // Settled before the process starts, so a wrong extension costs no gnuplot run.
        format = picture_format(output);
    } catch (const std::invalid_argument &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    ProcessRequest request;
    request.argv = {"gnuplot"};
    request.input = script;
    request.timeout = gnuplot_time_limit;
    request.stderr_edge = job_output_edge;  // its standard output is the picture, kept whole
    const ProcessResult result = run_process(request);
    if (result.ending == ProcessEnding::not_started) {
        err << fmt::format("latency-sweep: gnuplot is not installed, and it draws the pictures (Debian: apt-get "
                           "install gnuplot-nox); {} was not drawn\n",
                           output);
        return ExitStatus::picture_failed;
    }
    std::string reason;
    // A zero exit status alone does not prove a picture, so the bytes are checked too.
    if (result.ending == ProcessEnding::exited && result.exit_code == 0) {
        if (picture_complete(format, result.stdout_text)) {
            try {
                // The only step that touches `output`; its failure concerns the file, not gnuplot,
                // hence the different status.
                replace_file(output, result.stdout_text);
            } catch (const std::exception &error) {
                err << "latency-sweep: " << error.what() << "; the picture was not drawn\n";
                return ExitStatus::refused;
            }
            return ExitStatus::success;
        }
        reason = result.stdout_text.empty() ? "gnuplot drew no picture" : "gnuplot drew no whole picture";
    } else if (result.ending == ProcessEnding::exited) {
        reason = fmt::format("gnuplot exited with status {}", result.exit_code);
    } else {
        reason = result.why();
    }
    err << "latency-sweep: "
        << failure_message("cannot draw " + output + " (it was left as it was)", reason, result.command,
                           result.stderr_text);
    return ExitStatus::picture_failed;
}

}  // namespace sweep
