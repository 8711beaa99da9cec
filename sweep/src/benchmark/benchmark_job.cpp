/*
 * Runs one launch of the benchmark and turns what it wrote into a latency or into a status with a
 * reason. run_job judges in a fixed order: how the process ended, its exit code, misuse texts on
 * standard error, the form of the result line and last its size; the first check that fails
 * decides the outcome. parse_result_output serves both the completeness test handed to the process
 * runner and the final verdict, so the two agree on what a result line is.
 */
#include "benchmark/benchmark_job.hpp"

#include "process/process.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sweep {

std::string to_string(JobStatus status)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a status added without a text here.
    switch (status) {
    case JobStatus::ok:
        return "ok";
    case JobStatus::launch_failed:
        return "launch-failed";
    case JobStatus::exit_nonzero:
        return "exit-nonzero";
    case JobStatus::misuse:
        return "misuse";
    case JobStatus::no_result:
        return "no-result";
    case JobStatus::malformed:
        return "malformed";
    case JobStatus::wrong_size:
        return "wrong-size";
    case JobStatus::timed_out:
        return "timed-out";
    case JobStatus::interrupted:
        return "interrupted";
    case JobStatus::flooded:
        return "flooded";
    }
    return "unknown";
}

// For the other statuses an empty text goes in the place of standard output; a single malformed
// line is still seen, because parse_result_output quotes it in the reason.
std::string JobResult::message(const std::string &subject) const
{
    // A launcher that failed may tell why on its standard output: Hydra tells there how a rank was killed.
    return failure_message(subject, reason, command, stderr_text,
                           status == JobStatus::exit_nonzero || status == JobStatus::timed_out ||
                                   status == JobStatus::flooded
                               ? stdout_text
                               : "");
}

// One job gives "1 job wrote its result line", two give "2 jobs wrote their result line". The
// seconds are those of the finalize_grace constant, 3 here, not of a grace that a JobRequest sets
// for itself.
std::string ended_after_result_note(std::size_t jobs)
{
    if (jobs == 0) {
        return "";
    }
    return fmt::format("latency-sweep: {} job{} wrote {} result line but did not end within {:.0f} s; the tool ended "
                       "{}, and kept {} figure{} (marked ended_after_result in the JSON)\n",
                       jobs, jobs == 1 ? "" : "s", jobs == 1 ? "its" : "their",
                       std::chrono::duration<double>(finalize_grace).count(), jobs == 1 ? "it" : "them",
                       jobs == 1 ? "its" : "their", jobs == 1 ? "" : "s");
}

// The benchmark takes these by position, so the order must stay loop, size, skip; all three have
// the same type, and the compiler would not notice a swap.
std::vector<std::string> benchmark_args(std::int64_t loop, std::int64_t size, std::int64_t skip)
{
    return {std::to_string(loop), std::to_string(size), std::to_string(skip)};
}

std::optional<std::string> find_misuse(const std::string &stderr_text)
{
    // The benchmark's own misuse texts; each starts a line.
    static const char *const texts[] = {
        "Usage: latency loop msg_size [skip]",
        "Usage: only two processors allowed in this test",
        "Maximum message size is",
        "Minimum message size is",
        "Minimum loop count is",
        "Minimum skip count is",
        "Maximum loop + skip is",
    };
    std::istringstream lines(stderr_text);
    std::string line;
    while (std::getline(lines, line)) {
        for (const char *text : texts) {
            // rfind with position 0 can match only at the start of the line. The whole line is
            // returned, so whatever follows the fixed text, such as a limit, reaches the message.
            if (line.rfind(text, 0) == 0) {
                return line;
            }
        }
    }
    return std::nullopt;
}

// Narrows the output step by step: one non-blank line, two tabs, a whole number before the first
// and a plain decimal between them. Each failure sets why, which is left alone on success.
std::optional<ResultLine> parse_result_output(const std::string &stdout_text, std::string &why)
{
    std::vector<std::string> lines;
    std::istringstream stream(stdout_text);
    std::string line;
    while (std::getline(stream, line)) {
        // The carriage return counts as blank, so an empty line ending in CR LF is skipped too.
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            lines.push_back(line);
        }
    }
    if (lines.empty()) {
        why = "no result line on standard output";
        return std::nullopt;
    }
    if (lines.size() > 1) {
        why = fmt::format("{} lines on standard output where one result line was expected", lines.size());
        return std::nullopt;
    }
    const std::string &text = lines.front();
    const auto malformed = [&] {
        why = fmt::format("malformed result line '{}' (expected size, tab, latency, tab)", text);
        return std::nullopt;
    };
    const std::size_t tab = text.find('\t');
    // The length test makes the closing tab a different one from the first: "8" and one tab has
    // its tab at 1 and length 2, below the 3 needed, and is malformed.
    if (tab == std::string::npos || text.size() < tab + 2 || text.back() != '\t') {
        return malformed();
    }
    ResultLine result;
    const char *size_end = text.data() + tab;
    const auto [end, error] = std::from_chars(text.data(), size_end, result.size);
    // Stopping short of the tab rejects a size with something after its digits, such as "8x"; a
    // number too large for the type sets error.
    if (error != std::errc() || end != size_end) {
        return malformed();
    }
    // For "8", tab, "1.25", tab the first tab is at 1 and the length is 7, so this takes 4
    // characters from position 2: "1.25".
    const std::string figure = text.substr(tab + 1, text.size() - tab - 2);
    // A latency is a positive time: 0.000000 (a time below what %f shows, or a clock that did not move), a
    // negative one and nan or inf are a run that went wrong, whose figure no statistic and no file may take.
    const auto not_positive = [&] {
        why = fmt::format("the figure '{}' of the result line is not a positive latency", figure);
        return std::nullopt;
    };
    // The minus sign is dropped only to sort the text, so that "-nan" and "-1.5" are reported as
    // not positive rather than malformed; the conversion below reads the figure with its sign.
    const std::string magnitude = figure.substr(figure.rfind('-', 0) == 0 ? 1 : 0);
    if (magnitude == "nan" || magnitude == "inf") {
        return not_positive();
    }
    // strtod would also take leading white space, exponents and hexadecimal; this leaves it only
    // digits and points.
    if (magnitude.empty() || magnitude.find_first_not_of("0123456789.") != std::string::npos) {
        return malformed();
    }
    char *figure_end = nullptr;
    result.latency_us = std::strtod(figure.c_str(), &figure_end);
    // Catches what the character test lets through: for "1.2.3" strtod stops at the second point,
    // and for "." it converts nothing.
    if (figure_end != figure.c_str() + figure.size()) {
        return malformed();
    }
    if (!std::isfinite(result.latency_us) || result.latency_us <= 0.0) {
        return not_positive();
    }
    return result;
}

bool result_line_complete(const std::string &stdout_text)
{
    // The parser accepts a line without its newline, so the newline is tested here, before the
    // costlier parse.
    if (stdout_text.empty() || stdout_text.back() != '\n') {
        return false;
    }
    std::string why;
    return parse_result_output(stdout_text, why).has_value();
}

namespace {

// The figure of the complete result line the job wrote before it was stopped, when it is one for the expected
// size; what the launcher wrote while it was being stopped is not looked at.
std::optional<double> complete_figure(const ProcessResult &ran, std::int64_t expected_size)
{
    const std::string output = ran.stdout_text.substr(0, ran.complete_stdout_size);
    std::string why;
    const auto line = parse_result_output(output, why);
    // Completeness is asked again because the parse alone would accept a line cut off before its
    // newline. A misuse text on standard error also voids the figure.
    if (!result_line_complete(output) || !line || line->size != expected_size || find_misuse(ran.stderr_text)) {
        return std::nullopt;
    }
    return line->latency_us;
}

}  // namespace

// The result starts out as ok, so every failing path must set status and reason before it returns.
JobResult run_job(const JobRequest &request)
{
    ProcessRequest process;
    process.argv = request.argv;
    process.input = request.input;
    process.environment = request.environment;
    process.timeout = request.timeout;
    process.output_complete = result_line_complete;
    process.grace_after_output = request.finalize_grace;
    process.stdout_edge = process.stderr_edge = job_output_edge;
    process.flood_limit = job_flood_limit;
    const ProcessResult ran = run_process(process);

    // Command, outputs, exit code and time are copied before any judgement, so that message() has
    // them whatever the outcome.
    JobResult result;
    result.command = ran.command;
    result.stdout_text = ran.stdout_text;
    result.stderr_text = ran.stderr_text;
    result.exit_code = ran.exit_code;
    result.wall = ran.wall;
    switch (ran.ending) {
    case ProcessEnding::not_started:
        result.status = JobStatus::launch_failed;
        result.reason = ran.why();
        return result;
    case ProcessEnding::timed_out:
    case ProcessEnding::stopped_after_output:
        // A job that wrote its whole result line and then did not end keeps its figure, whichever limit ended it.
        if (const auto figure = complete_figure(ran, request.expected_size)) {
            // The exit code is set to 0 so that a job counted as ok does not carry the code of a
            // process that had to be stopped.
            result.latency_us = *figure;
            result.ended_after_result = true;
            result.exit_code = 0;
            return result;
        }
        result.status = JobStatus::timed_out;
        result.reason = ran.why();
        return result;
    // An interrupted job gives no figure, even if its result line was already complete.
    case ProcessEnding::interrupted:
        result.status = JobStatus::interrupted;
        result.reason = ran.why();
        return result;
    case ProcessEnding::flooded:
        result.status = JobStatus::flooded;
        result.reason = ran.why();
        return result;
    // Only a process that ended by itself or by a signal is judged further. A signal is reported
    // as 128 plus its number, 137 for signal 9, so the exit code test below catches it.
    case ProcessEnding::exited:
    case ProcessEnding::killed_by_signal:
        break;
    }
    if (result.exit_code != 0) {
        result.status = JobStatus::exit_nonzero;
        // By how it ended, not by the number: srun exits with 233 when a step cannot start on a node.
        result.reason = "the launcher " + ran.how_it_ended();
        return result;
    }
    // Looked for before the result line, so that a refused run which exits with 0 is explained in
    // the benchmark's own words and not as a missing result.
    if (const auto misuse = find_misuse(result.stderr_text)) {
        result.status = JobStatus::misuse;
        result.reason = fmt::format("the benchmark refused the run: '{}'", *misuse);
        if (misuse->find("only two processors") != std::string::npos) {
            // Launcher words of one's own without a process count start as many ranks as the launcher likes.
            result.reason += "; the launcher started other than two ranks: give it two, e.g. -n 2 after its name";
        }
        return result;
    }
    std::string why;
    const auto line = parse_result_output(result.stdout_text, why);
    if (!line) {
        // The parser returns nullopt for both cases; output of nothing but white space is
        // no_result, and anything else is malformed.
        result.status = result.stdout_text.find_first_not_of(" \t\r\n") == std::string::npos ? JobStatus::no_result
                                                                                             : JobStatus::malformed;
        result.reason = why;
        return result;
    }
    // A well-formed line for 16 bytes when 8 were asked for would otherwise file its latency under
    // the wrong size.
    if (line->size != request.expected_size) {
        result.status = JobStatus::wrong_size;
        result.reason = fmt::format("the result line is for {} bytes, not {}", line->size, request.expected_size);
        return result;
    }
    result.latency_us = line->latency_us;
    return result;
}

}  // namespace sweep
