/*
 * Carries a matrix job's plan and its results as text, and derives the job's schedule and time
 * limits from the plan. job_plan_args writes a JobPlan as option words and parse_job_plan reads
 * and checks them; job_rounds turns the plan into rounds, which job_time adds up into an expected
 * time and a limit. The *_line functions write tab-separated report lines that parse_job_line
 * reads back. Each writer and its reader share a format, so a changed field, count or separator
 * has to change on both sides.
 */
#include "runner/matrix_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "base/units.hpp"
#include "files/matrix_record.hpp"
#include "runner/run_limit.hpp"

namespace sweep {
namespace {

// Keeps a trailing empty part, which getline alone would drop: "a,b," gives three parts, the last
// one empty. Empty text gives no parts at all, not one empty part, and the readers of addresses
// and of --done rely on that.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// The plan's one number reader: a whole number from `least` to `most`, refused otherwise (never wrapped into the
// int or the count it goes to).
std::int64_t whole_number(const std::string &option, const std::string &text, std::int64_t least, std::int64_t most)
{
    const std::optional<long long> value = parse_whole_number(text);
    if (!value || *value < least || *value > most) {
        throw std::invalid_argument(fmt::format("{} {}: a whole number from {} to {}", option, text, least, most));
    }
    return *value;
}

// The windows each pair already has, run-length written: "0*3,2,1*5".
std::string done_text(const std::vector<int> &done)
{
    std::string text;
    for (std::size_t i = 0; i < done.size();) {
        // j stops at the first index past the run of equal counts that starts at i, so j - i is
        // the run's length and i = j skips it whole. For 0,0,0,2 the first pass writes "0*3" and
        // the second, with length 1, a plain "2".
        std::size_t j = i;
        while (j < done.size() && done[j] == done[i]) {
            ++j;
        }
        text += fmt::format("{}{}{}", text.empty() ? "" : ",", done[i], j - i > 1 ? fmt::format("*{}", j - i) : "");
        i = j;
    }
    return text;
}

// The counts of "--done", each a whole number of windows, and no more of them than `pairs` (a count is checked
// before it sizes the list).
std::vector<int> read_done(const std::string &text, std::size_t pairs)
{
    std::vector<int> done;
    const auto refuse = [&] {
        return std::invalid_argument(fmt::format("--done {}: counts from 0 to {}, one for each of the {} pairs", text,
                                                 most_plan_repeats, pairs));
    };
    for (const std::string &part : split(text, ',')) {
        const auto star = part.find('*');
        const std::optional<long long> value = parse_whole_number(part.substr(0, star));
        const std::optional<long long> count =
            star == std::string::npos ? std::optional<long long>(1) : parse_whole_number(part.substr(star + 1));
        // The room left is pairs less what is already read, with min keeping the unsigned
        // subtraction from wrapping. With 6 pairs and 4 counts read, "0*3" is refused because 3 is
        // more than 2. The test for a count below 1 comes before the cast, which would turn a
        // negative into a huge number. Too few counts pass here; parse_job_plan compares the
        // total.
        if (!value || !count || *value < 0 || *value > most_plan_repeats || *count < 1 ||
            static_cast<unsigned long long>(*count) > pairs - std::min(pairs, done.size())) {
            throw refuse();
        }
        done.insert(done.end(), static_cast<std::size_t>(*count), static_cast<int>(*value));
    }
    return done;
}

std::string landing_text(const Landing &landing)
{
    std::string addresses;
    for (const std::string &address : landing.addresses) {
        addresses += (addresses.empty() ? "" : ",") + address;
    }
    return fmt::format("{}\t{}\t{}", landing.host, landing.cores, addresses);
}

}  // namespace

std::vector<std::string> job_plan_args(const JobPlan &plan)
{
    std::string nodes;
    for (const std::string &node : plan.nodes) {
        nodes += (nodes.empty() ? "" : ",") + node;
    }
    std::vector<std::string> args{"--kind",      plan.kind == NodeKind::core ? "core" : "host",
                                  "--nodes",     nodes,
                                  "--size",      std::to_string(plan.size),
                                  "--skip",      std::to_string(plan.skip),
                                  "--loop",      std::to_string(plan.loop),
                                  "--window-ms", std::to_string(plan.window_ms),
                                  "--repeats",   std::to_string(plan.repeats),
                                  "--order",     plan.sequential ? "sequential" : "interleaved",
                                  "--at-once",   std::to_string(plan.at_once),
                                  "--limit-ms",  std::to_string(plan.round_limit_ms)};
    // --tails and --done are written only when they say something, so a reader must take their
    // absence as no tails and no windows done.
    if (plan.tails) {
        args.push_back("--tails");
        args.push_back("on");
    }
    if (!plan.done.empty()) {
        args.push_back("--done");
        args.push_back(done_text(plan.done));
    }
    return args;
}

JobPlan parse_job_plan(const std::vector<std::string> &args)
{
    JobPlan plan;
    std::optional<std::string> done;     // read once the nodes and the repeats are known
    std::optional<std::string> at_once;  // at most one pair a node
    // Words are taken two at a time, an option and its value. The options may come in any order,
    // since --done and --at-once, whose bounds depend on the nodes, are only stored here and read
    // after the loop. A repeated option takes its last value.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string &option = args[i];
        if (i + 1 >= args.size()) {
            throw std::invalid_argument(fmt::format("{} needs a value", option));
        }
        const std::string &value = args[i + 1];
        if (option == "--kind") {
            if (value != "core" && value != "host") {
                throw std::invalid_argument(fmt::format("--kind {}: core or host", value));
            }
            plan.kind = value == "core" ? NodeKind::core : NodeKind::host;
        } else if (option == "--nodes") {
            plan.nodes = split(value, ',');
        } else if (option == "--size") {
            plan.size = whole_number(option, value, 0, max_message_size);
        } else if (option == "--skip") {
            plan.skip = whole_number(option, value, 0, most_plan_round_trips);
        } else if (option == "--loop") {
            plan.loop = whole_number(option, value, 0, most_plan_round_trips);
        } else if (option == "--window-ms") {
            plan.window_ms = static_cast<int>(whole_number(option, value, 1, most_plan_window_ms));
        } else if (option == "--repeats") {
            plan.repeats = static_cast<int>(whole_number(option, value, 1, most_plan_repeats));
        } else if (option == "--order") {
            if (value != "interleaved" && value != "sequential") {
                throw std::invalid_argument(fmt::format("--order {}: interleaved or sequential", value));
            }
            plan.sequential = value == "sequential";
        } else if (option == "--at-once") {
            at_once = value;
        } else if (option == "--limit-ms") {
            plan.round_limit_ms = static_cast<int>(whole_number(option, value, 1, most_plan_limit_ms));
        } else if (option == "--done") {
            done = value;
        } else if (option == "--tails") {
            if (value != "on" && value != "off") {
                throw std::invalid_argument(fmt::format("--tails {}: on or off", value));
            }
            plan.tails = value == "on";
        } else {
            throw std::invalid_argument(fmt::format("unknown option {}", option));
        }
    }
    // n(n-1)/2 pairs, so 4 nodes give 6. This is worked out before the test for two nodes, and the
    // min keeps 0 - 1 from wrapping when no nodes were given.
    const std::size_t pairs = plan.nodes.size() * (plan.nodes.size() - std::min<std::size_t>(plan.nodes.size(), 1)) / 2;
    if (plan.nodes.size() < 2) {
        throw std::invalid_argument(fmt::format("--nodes: at least two, {} given", plan.nodes.size()));
    }
    if (at_once) {
        // A pair takes two nodes, so at most half of them, rounded down, can be busy as pairs at
        // once: 5 nodes allow 2.
        plan.at_once = static_cast<std::size_t>(whole_number(
            "--at-once", *at_once, 1, static_cast<std::int64_t>(std::max<std::size_t>(plan.nodes.size() / 2, 1))));
    }
    if (done) {
        plan.done = read_done(*done, pairs);
    }
    // An empty list means that no pair has a window yet and is let through; any other must hold
    // one count for each pair, because job_rounds matches counts to pairs by position.
    if (!plan.done.empty() && plan.done.size() != pairs) {
        throw std::invalid_argument(
            fmt::format("--done: {} counts for the {} pairs of {} nodes", plan.done.size(), pairs, plan.nodes.size()));
    }
    return plan;
}

std::vector<MatrixRound> job_rounds(const JobPlan &plan)
{
    const auto pairs = unordered_index_pairs(plan.nodes.size());
    std::vector<int> done = plan.done;
    // Fills an empty list with a zero for each pair. A parsed plan's list is either empty or
    // already of this length, so nothing is cut off.
    done.resize(pairs.size(), 0);
    return build_rounds({plan.nodes.size(), pairs, done, plan.repeats,
                         plan.sequential ? RunOrder::sequential : RunOrder::interleaved, plan.at_once, true});
}

// Gives a round 20 times its expected time, but never less than the plan's own limit. With 2
// windows, loop 900, skip 100 and 5 us, the round should take 2 * 1000 * 2 * 5 / 1000 = 20 ms,
// which makes 400 ms; a plan limit of 1000 ms would win over that. The latency is doubled because
// a round trip crosses twice.
std::int64_t round_limit_ms(const JobPlan &plan, std::int64_t loop, double latency_us, std::size_t windows)
{
    const double expected_ms =
        static_cast<double>(windows) * static_cast<double>(loop + plan.skip) * 2.0 * latency_us / 1000.0;
    return std::max<std::int64_t>(plan.round_limit_ms, static_cast<std::int64_t>(std::ceil(20.0 * expected_ms)));
}

namespace {

// The windows a round of the plan holds at most.
std::size_t most_windows_a_round(const JobPlan &plan)
{
    // In sequential order a round is reckoned to hold all the repeats of its pairs, otherwise one
    // window each: 2 pairs at once and 3 repeats give 6 or 2.
    return plan.at_once * static_cast<std::size_t>(plan.sequential ? plan.repeats : 1);
}

}  // namespace

// A trial is needed when the plan leaves the loop open, or when its fixed loop, at the latency
// unknown_latency_us assumes, could make the fullest round outlast the plan's limit.
bool measures_trial(const JobPlan &plan)
{
    const double slow_round_ms = static_cast<double>(most_windows_a_round(plan)) *
                                 static_cast<double>(plan.loop + plan.skip) * 2.0 * unknown_latency_us(plan.size) /
                                 1000.0;
    return plan.loop == 0 || slow_round_ms > static_cast<double>(plan.round_limit_ms);
}

// Picks a window's time from the best knowledge there is: the measured loop and latency when both
// are above zero, else the plan's window length if its loop is open, else its fixed loop at the
// assumed latency. Callers without a measurement can therefore pass zeros.
JobTime job_time(const JobPlan &plan, std::int64_t loop, double latency_us, bool round_limits_given)
{
    // A window's expected time, in milliseconds.
    const double window_ms =
        loop > 0 && latency_us > 0.0 ? static_cast<double>(loop + plan.skip) * 2.0 * latency_us / 1000.0
        : plan.loop == 0             ? static_cast<double>(plan.window_ms)
                         : static_cast<double>(plan.loop + plan.skip) * 2.0 * unknown_latency_us(plan.size) / 1000.0;
    double expected_ms = 0.0, round_limits_ms = 0.0;
    for (const MatrixRound &round : job_rounds(plan)) {
        // Adds 3 ms to each round on top of its windows. The sum below applies the same rule as
        // round_limit_ms, round by round, and the two should stay in step.
        expected_ms += static_cast<double>(round.runs.size()) * window_ms + 3.0;
        round_limits_ms += static_cast<double>(std::max<std::int64_t>(
            plan.round_limit_ms,
            static_cast<std::int64_t>(std::ceil(20.0 * static_cast<double>(round.runs.size()) * window_ms))));
    }
    // Takes the larger of three times the expected time and, if asked for, the sum of the round
    // limits, then adds two minutes. Ten rounds of two 50 ms windows are expected to take 10 * 103
    // = 1030 ms, so the limit is 123090 ms; with a plan limit of 1000 ms each round may take 2000
    // ms, and the limit becomes 140000 ms.
    const double limit_ms = std::max(3.0 * expected_ms, round_limits_given ? round_limits_ms : 0.0) + 120000.0;
    // Bounded well inside what a poll() timeout and a steady_clock sum can carry.
    const auto milliseconds = [](double ms) {
        // The cap is applied while the value is still a double, because converting one beyond the
        // integer's range is undefined.
        return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(std::ceil(ms), 1.0e12)));
    };
    return {milliseconds(expected_ms), milliseconds(limit_ms)};
}

// Sorts a line by its first word and its number of fields, and sets kind last in each branch.
// Fields may be filled in even when the line is rejected, so a caller must look at kind before it
// reads anything else. The line is expected without its newline: "done\n" would not match "done".
JobLine parse_job_line(const std::string &line)
{
    JobLine parsed;
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.empty()) {
        return parsed;
    }
    const std::string &word = fields[0];
    try {
        const auto number = [&](std::size_t i) { return std::stoll(fields.at(i)); };
        if ((word == "start" || word == "end") && fields.size() >= 4) {
            parsed.rank = static_cast<int>(number(1));
            parsed.landing.host = fields[2];
            parsed.landing.cores = fields[3];
            // A landing without addresses is written with a trailing tab, which gives an empty
            // fifth field and, through split, an empty list again.
            if (fields.size() > 4) {
                parsed.landing.addresses = split(fields[4], ',');
            }
            parsed.kind = word == "start" ? JobLine::Kind::start : JobLine::Kind::end;
        } else if (word == "misplaced" && fields.size() >= 3) {
            parsed.rank = static_cast<int>(number(1));
            parsed.text = fields[2];
            parsed.kind = JobLine::Kind::misplaced;
        } else if (word == "loop" && fields.size() == 3) {
            parsed.loop = number(1);
            parsed.latency_us = std::stod(fields[2]);
            parsed.kind = JobLine::Kind::loop;
        } else if (word == "window" && (fields.size() == 7 || fields.size() == 8)) {
            parsed.pass = static_cast<int>(number(1));
            parsed.round = static_cast<int>(number(2));
            parsed.a = static_cast<int>(number(3));
            parsed.b = static_cast<int>(number(4));
            parsed.loop = number(5);
            parsed.latency_us = std::stod(fields[6]);
            // A window counts only with a finite latency above zero and a positive loop; a line
            // that is well formed but fails this becomes other, so its value does not pass for a
            // measurement.
            bool sound = std::isfinite(parsed.latency_us) && parsed.latency_us > 0.0 && parsed.loop > 0;
            if (fields.size() == 8) {
                // Two filler columns are put before the tails field for split_tails to read it. If
                // no tails come back, the whole window is rejected, not just its tails.
                std::string result = fmt::format("0\t0\t{}", fields[7]);
                std::string why;
                parsed.tails = split_tails(result, why);
                sound = sound && parsed.tails.has_value();
            }
            parsed.kind = sound ? JobLine::Kind::window : JobLine::Kind::other;
        } else if (word == "hung" && fields.size() == 7) {
            parsed.rank = static_cast<int>(number(1));
            parsed.pass = static_cast<int>(number(2));
            parsed.round = static_cast<int>(number(3));
            parsed.a = static_cast<int>(number(4));
            parsed.b = static_cast<int>(number(5));
            parsed.limit_ms = number(6);
            parsed.kind = JobLine::Kind::hung;
        } else if (word == "done" && fields.size() == 1) {
            parsed.kind = JobLine::Kind::done;
        }
    } catch (const std::exception &) {
        // A number that cannot be read or does not fit makes stoll or stod throw; that rejects
        // this one line and does not reach the caller.
        parsed.kind = JobLine::Kind::other;
    }
    return parsed;
}

std::string start_line(int rank, const Landing &landing)
{
    return fmt::format("start\t{}\t{}\n", rank, landing_text(landing));
}

std::string end_line(int rank, const Landing &landing)
{
    return fmt::format("end\t{}\t{}\n", rank, landing_text(landing));
}

std::string misplaced_line(int rank, const std::string &why)
{
    std::string text = why;
    // A tab would split the reason into more fields and a newline would end the line early, so
    // each becomes a space. The reader keeps only the third field and would lose the rest.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    return fmt::format("misplaced\t{}\t{}\n", rank, text);
}

std::string loop_line(std::int64_t loop, double trial_latency_us)
{
    return fmt::format("loop\t{}\t{:.6f}\n", loop, trial_latency_us);
}

std::string window_line(int pass, int round, int a, int b, std::int64_t loop, double latency_us,
                        const std::optional<RoundTripTails> &tails)
{
    const std::string line = fmt::format("window\t{}\t{}\t{}\t{}\t{}\t{:.6f}", pass, round, a, b, loop, latency_us);
    // The tails are an eighth field, left out altogether when there are none; parse_job_line tells
    // the two forms apart by counting 7 or 8 fields.
    return tails ? fmt::format("{}\t{}\n", line, tails_field(*tails)) : line + "\n";
}

std::string hung_line(int rank, int pass, int round, int a, int b, std::int64_t limit_ms)
{
    return fmt::format("hung\t{}\t{}\t{}\t{}\t{}\t{}\n", rank, pass, round, a, b, limit_ms);
}

std::string done_line()
{
    return "done\n";
}

}  // namespace sweep
