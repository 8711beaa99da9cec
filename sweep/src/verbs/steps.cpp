/*
 * Searches message sizes for latency steps and writes the search out as a table, optional files
 * and an optional picture. run_steps locks the output paths, hands the context to the reporters,
 * then lets search_steps ask StepWindows for one latency at a time. StepWindows sends each window
 * to a single job and remembers a loop count per size. A window that fails or is interrupted
 * yields no latency, which leaves the search incomplete; the failure kept in StepWindows then
 * decides the exit status through stopped().
 */
#include "verbs/steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

#include "base/units.hpp"
#include "export/steps_reporters.hpp"
#include "files/context.hpp"
#include "launch/mpi_library.hpp"
#include "plot/gnuplot.hpp"
#include "plot/steps_plot.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/calibration.hpp"
#include "runner/job_loop.hpp"
#include "runner/sweep_job_engine.hpp"

namespace sweep {
namespace {

nlohmann::json steps_context(const StepsSettings &settings)
{
    nlohmann::json context = base_context({"latency-sweep steps", settings.launcher_version, settings.rank_cores,
                                           settings.csv_path, settings.markdown_path, settings.search.rounds,
                                           std::nullopt, settings.window, settings.timeout, settings.json_path});
    context["label"] = settings.label;
    context["launcher"] = settings.launch.words;
    context["launcher_rank_words"] = settings.launch.ranks;
    nlohmann::json &options = context["options"];
    options["from_bytes"] = settings.search.from;
    options["to_bytes"] = settings.search.to;
    options["threshold_us"] = settings.search.threshold;
    options["resolution_bytes"] = settings.search.resolution;
    options["final_rounds"] = settings.search.final_rounds;
    options["sizes_an_octave"] = settings.search.per_octave;
    // An empty list is recorded as JSON null, not as an empty array, so a reader can tell that no
    // cores were recorded.
    context["rank_cores"] = settings.rank_cores.empty() ? nlohmann::json() : nlohmann::json(settings.rank_cores);
    context["transport_variables"] = transport_variables(settings.launch.all_words());
    // The probe goes through the same launcher words as the job, so the library recorded is looked
    // up under the launcher that starts the ranks.
    record_mpi_library(context, probe_installed_mpi_library(
                                    [&](const std::string &probe) { return settings.launch.command(probe, {}); }));
    return context;
}

// The windows of the search, each one run of the one job: its loop fills the window at the latency the size, or
// the nearest size measured, had; warm-up is the window before it, plus a few round trips.
class StepWindows {
public:
    StepWindows(const StepsSettings &settings, std::ostream &err)
        : settings_(settings), jobs_(settings.timeout, false, ExitStatus::runs_failed, err),
          job_(settings.launch.command(settings.sizes_program, {}))
    {}

    // Returns the latency in microseconds, or nullopt once a window cannot be used. Every nullopt
    // path fills failed_ and failed_size_ first, because stopped() reads them afterwards.
    std::optional<double> measure(std::int64_t size)
    {
        // An interrupt that arrives between two windows is recorded like a failed window, so it
        // takes the same way out through stopped().
        if (interrupt::requested()) {
            failed_.status = JobStatus::interrupted;
            failed_.reason = "interrupted";
            failed_size_ = size;
            return std::nullopt;
        }
        // Asks for this exact size, whereas loop_for may answer with a neighbour's loop.
        const bool known = loops_.count(size) > 0;
        std::int64_t loop = loop_for(size);
        // Only while no size has been measured is there nothing to go by, so a probe run supplies
        // the latency from which the first loop is worked out.
        if (loop == 0) {
            const JobResult probe = run(first_size_loop, size);
            if (!probe.ok()) {
                return failure(size, probe);
            }
            loop = loop_for_window(2 * probe.latency_us, settings_.window, 1);
        }
        const JobResult result = run(loop, size);
        if (!result.ok()) {
            return failure(size, result);
        }
        // The loop is refined once, from the size's own first result, and then stays fixed, so
        // later windows of that size all time the same number of round trips.
        if (!known) {
            // The latency is one way, hence the doubling: at 1 µs a round trip takes 2 µs, and a 2
            // ms window needs about 1000 of them.
            loops_[size] = loop_for_window(2 * result.latency_us, settings_.window, 1);
        }
        return result.latency_us;
    }

    // The policy for the window that stopped the search: the exit status, said on `err`.
    ExitStatus stopped(const std::function<void(const std::string &)> &finish, const std::function<std::string()> &kept)
    {
        const std::string where = fmt::format("size {}", failed_size_);
        // When the policy gives no status of its own, the search still ends as runs_failed, since
        // it has no complete result.
        return jobs_.policy(failed_, {where, " at " + where, ""}, finish, kept).value_or(ExitStatus::runs_failed);
    }

    void say_ended_after_result() const { jobs_.say_ended_after_result(); }

private:
    JobResult run(std::int64_t loop, std::int64_t size)
    {
        // Warm-up is a twentieth of the loop but at least two round trips: a loop of 1000 skips
        // 50, while a loop of 30 would give 1 and is raised to 2.
        const std::int64_t skip = std::max<std::int64_t>(2, loop / 20);
        // The time limit and the judgement both count the warm-up, as those round trips take time
        // too.
        return jobs_.judged(job_.run(loop, size, skip, jobs_.limit(loop + skip, size)), loop + skip, size);
    }

    std::optional<double> failure(std::int64_t size, const JobResult &result)
    {
        failed_ = result;
        failed_size_ = size;
        return std::nullopt;
    }

    // The loop of this size, or of the nearest larger one measured (the largest when none is larger); 0: none yet.
    std::int64_t loop_for(std::int64_t size) const
    {
        if (loops_.empty()) {
            return 0;
        }
        // With loops known for 64 and 4096 bytes, 1000 takes the loop of 4096, and so does 8192,
        // which has no larger neighbour.
        const auto next = loops_.lower_bound(size);
        return next == loops_.end() ? std::prev(next)->second : next->second;
    }

    const StepsSettings &settings_;
    JobLoop jobs_;
    SizesJob job_;
    // Keyed by size and kept in order, which the lower_bound in loop_for depends on.
    std::map<std::int64_t, std::int64_t> loops_;
    JobResult failed_;
    std::int64_t failed_size_ = 0;
};

std::string picture_subtitle(const StepsSettings &settings)
{
    std::string text = settings.label;
    // The separator is chosen while text still holds just the label, so an unlabelled sweep starts
    // directly with "threshold".
    text += fmt::format("{}threshold {:.2f} µs, {} rounds a comparison", text.empty() ? "" : "; ",
                        settings.search.threshold, settings.search.rounds);
    return text;
}

}  // namespace

ExitStatus run_steps(const StepsSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    // Held in a local outside the try block, so the locks last until the function returns, after
    // the reporters are gone.
    const auto locks = lock_outputs({{"--csv", settings.csv_path},
                                     {"--json", settings.json_path},
                                     {"--markdown", settings.markdown_path},
                                     {"-o", settings.picture_path}},
                                    err);
    if (!locks) {
        return ExitStatus::refused;
    }
    try {
        if (!settings.picture_path.empty()) {
            picture_format(settings.picture_path);  // refused before anything runs
        }
        Reporters<StepSearch> reporters =
            reporter_set<StepSearch>(steps_table_reporter(out, settings.search.threshold),
                                     {{settings.csv_path, steps_csv_reporter},
                                      {settings.json_path, steps_json_reporter},
                                      {settings.markdown_path, [&](const std::string &path) {
                                           return steps_markdown_reporter(path, settings.search.threshold);
                                       }}});
        reporters.begin(steps_context(settings));
        StepWindows windows(settings, err);
        const StepSearch search = search_steps(
            settings.search, [&](std::int64_t size) { return windows.measure(size); },
            [&](const StepSearch &so_far) { reporters.add(so_far); });
        // The reporters are finished by the policy's callback here, with the status it passes,
        // instead of "complete".
        if (!search.complete) {
            return windows.stopped([&](const std::string &status) { reporters.finish(status); },
                                   [&] { return kept_note("the search so far", reporters.files()); });
        }
        reporters.finish("complete");
        windows.say_ended_after_result();
        // Drawing comes after the files are finished, so a picture that fails changes the exit
        // status but not the recorded search.
        if (!settings.picture_path.empty()) {
            const std::string format = picture_format(settings.picture_path);
            return draw_with_gnuplot(steps_script(search, settings.label, picture_subtitle(settings), format),
                                     settings.picture_path, err);
        }
        return ExitStatus::success;
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << "; the files hold what they held before this write\n";
        return ExitStatus::refused;
    }
}

}  // namespace sweep
