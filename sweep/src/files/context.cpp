/*
 * Gathers what is needed to judge a measurement later: the machine, its caches and cores, its
 * load, the time and the transport settings. base_context assembles the common part of a result
 * document and calls machine_facts, which draws on the smaller readers of sysfs and procfs. The
 * load is taken twice, here at the start and by record_load_at_end once the document exists. Most
 * facts that cannot be read are left out of the JSON, so a reader of the document must expect
 * missing keys.
 */
#include "files/context.hpp"

#include "base/version.hpp"
#include "files/settings_json.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdlib>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

// The declaration must stay outside the namespace: inside it, the name would mean a separate
// variable, sweep::environ, and not the one the C library defines.
extern char **environ;

namespace sweep {

std::string utc_timestamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(now));
}

std::string utc_timestamp_ms(std::chrono::system_clock::time_point when)
{
    // The whole seconds and the milliseconds are formatted apart, since the time_t holds no
    // fraction. At 1234567 ms after the epoch the seconds give 00:20:34 and the remainder .567;
    // the width of 3 keeps the zeros of a remainder such as 7, written .007.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(seconds), millis < 0 ? millis + 1000 : millis);
}

std::string host_name()
{
    // The buffer starts zeroed and one byte less than its size is offered, so the name ends in a
    // null even if a long one is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

namespace {

// The first line of a small sysfs or procfs file, white space at its end removed; "" when it cannot be read.
std::string first_line(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Reads the number at the start of the text and ignores what follows it. stod skips leading
// blanks, which the text after a colon in cpuinfo has, and throws on empty or non-numeric text,
// which becomes nullopt.
std::optional<double> number_in(const std::string &text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        return used > 0 ? std::optional<double>(value) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The "cpu MHz" of each processor in /proc/cpuinfo, by its number.
std::map<int, double> cpuinfo_mhz()
{
    std::map<int, double> mhz;
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The file is a run of blocks, each opened by its "processor" line, so the number last seen
    // says whose "cpu MHz" this is. It is -1 before the first block or after an unreadable number,
    // and frequencies are then passed over.
    int processor = -1;
    for (std::string line; std::getline(cpuinfo, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        if (line.rfind("processor", 0) == 0) {
            processor = static_cast<int>(number_in(line.substr(colon + 1)).value_or(-1));
        } else if (line.rfind("cpu MHz", 0) == 0 && processor >= 0) {
            if (const auto value = number_in(line.substr(colon + 1))) {
                mhz[processor] = *value;
            }
        }
    }
    return mhz;
}

}  // namespace

nlohmann::json cache_facts()
{
    nlohmann::json caches = nlohmann::json::array();
    // The directories are taken to be numbered without a gap: the first one without a level ends
    // the list. Only cpu0 is looked at, so the caches of differing cores are not shown.
    for (int index = 0; index < 16; ++index) {
        const std::string dir = fmt::format("/sys/devices/system/cpu/cpu0/cache/index{}/", index);
        const std::string level = first_line(dir + "level");
        if (level.empty()) {
            break;
        }
        nlohmann::json cache = {{"level", static_cast<int>(number_in(level).value_or(0))}};
        for (const char *name : {"type", "size"}) {
            if (const std::string value = first_line(dir + name); !value.empty()) {
                cache[name] = value;
            }
        }
        if (const std::string shared = first_line(dir + "shared_cpu_list"); !shared.empty()) {
            cache["shared_cpus"] = shared;
        }
        caches.push_back(cache);
    }
    return caches;
}

nlohmann::json core_facts(const std::vector<int> &cores)
{
    nlohmann::json facts = nlohmann::json::array();
    // Read once before the loop, as the fallback for cores without a readable cpufreq file.
    const std::map<int, double> mhz = cpuinfo_mhz();
    for (int core : cores) {
        const std::string dir = fmt::format("/sys/devices/system/cpu/cpu{}/", core);
        nlohmann::json fact = {{"cpu", core}};
        if (const std::string siblings = first_line(dir + "topology/thread_siblings_list"); !siblings.empty()) {
            fact["smt_siblings"] = siblings;
        }
        if (const std::string governor = first_line(dir + "cpufreq/scaling_governor"); !governor.empty()) {
            fact["governor"] = governor;
        }
        // cpufreq gives kHz, so 2400000 becomes 2400 MHz, the unit cpuinfo already uses.
        if (const auto khz = number_in(first_line(dir + "cpufreq/scaling_cur_freq"))) {
            fact["frequency_mhz"] = *khz / 1000.0;
        } else if (const auto found = mhz.find(core); found != mhz.end()) {
            fact["frequency_mhz"] = found->second;
        }
        if (const auto khz = number_in(first_line(dir + "cpufreq/cpuinfo_max_freq"))) {
            fact["max_frequency_mhz"] = *khz / 1000.0;
        }
        facts.push_back(fact);
    }
    return facts;
}

nlohmann::json load_average()
{
    std::istringstream in(first_line("/proc/loadavg"));
    double one = 0.0;
    double five = 0.0;
    double fifteen = 0.0;
    // An unreadable file gives an empty line, the extraction fails, and the load is null instead
    // of three zeros that would pass for an idle machine.
    if (!(in >> one >> five >> fifteen)) {
        return nullptr;
    }
    return {one, five, fifteen};
}

void record_load_at_end(nlohmann::json &document)
{
    // Does nothing unless the document has the "machine" object that base_context puts there. A
    // second call overwrites the first end value.
    if (document.is_object() && document.contains("machine") && document["machine"].is_object()) {
        document["machine"]["load_average_end"] = load_average();
    }
}

nlohmann::json machine_facts(const std::vector<int> &cores)
{
    nlohmann::json facts = nlohmann::json::object();
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            std::string model = line.substr(line.find(':') + 1);
            // Drops the blanks after the colon. If nothing else follows, find_first_not_of gives
            // npos and erase empties the text.
            model.erase(0, model.find_first_not_of(" \t"));
            facts["cpu_model"] = model;
            break;
        }
    }
    if (const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN); cpus > 0) {
        facts["cpus"] = cpus;
    }
    struct utsname name {};
    if (::uname(&name) == 0) {
        facts["kernel"] = name.release;
        facts["machine"] = name.machine;
    }
    facts["caches"] = cache_facts();
    if (!cores.empty()) {
        facts["cores"] = core_facts(cores);
    }
    // The load is sampled at the moment of this call, so the facts have to be gathered before the
    // measurement for the value to be one from its start.
    facts["load_average_start"] = load_average();
    return facts;
}

namespace {

bool transport_name(const std::string &name)
{
    for (const char *prefix : {"UCX_", "OMPI_MCA_", "FI_"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

void set_assignment(nlohmann::json &variables, const std::string &assignment)
{
    // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c". A
    // bare name that is not set in this process records nothing.
    const auto equals = assignment.find('=');
    if (equals == std::string::npos) {
        if (const char *value = std::getenv(assignment.c_str()); value != nullptr) {
            variables[assignment] = value;  // passed on from this process's environment
        }
        return;
    }
    variables[assignment.substr(0, equals)] = assignment.substr(equals + 1);
}

}  // namespace

// Reads the environment first and the launcher's words after it, so a variable given to the
// launcher replaces the inherited one. The environment is filtered by prefix; variables named on
// the command line are recorded whatever their name.
nlohmann::json transport_variables(const std::vector<std::string> &launcher_words)
{
    nlohmann::json variables = nlohmann::json::object();
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos && transport_name(text.substr(0, equals))) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    const std::vector<std::string> &w = launcher_words;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const bool more = i + 1 < w.size();
        // These options take a name and a value as two words. Adding 2 and the loop's own step
        // moves past both, so a value that looks like an option is not read as one.
        if ((w[i] == "-genv" || w[i] == "-env") && i + 2 < w.size()) {
            variables[w[i + 1]] = w[i + 2];
            i += 2;
        } else if ((w[i] == "-x") && more) {
            set_assignment(variables, w[++i]);
        } else if ((w[i] == "--mca" || w[i] == "-mca" || w[i] == "--gmca" || w[i] == "-gmca") && i + 2 < w.size()) {
            // An MCA parameter is stored under its environment form, so "--mca btl tcp" sets
            // OMPI_MCA_btl to "tcp" and replaces the same setting found in the environment.
            variables["OMPI_MCA_" + w[i + 1]] = w[i + 2];
            i += 2;
        } else if (w[i].rfind("--export=", 0) == 0) {
            std::string list = w[i].substr(9);
            // For "--export=ALL,UCX_TLS=tcp", "ALL" has no '=' and is passed over, then UCX_TLS is
            // set to "tcp". Start may equal the size after a trailing comma; substr then gives an
            // empty item and the loop ends.
            for (std::size_t start = 0; start <= list.size();) {
                const auto comma = list.find(',', start);
                const std::string item =
                    list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (item.find('=') != std::string::npos) {
                    set_assignment(variables, item);
                }
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
    }
    return variables;
}

nlohmann::json base_context(const BaseContext &base)
{
    // The "machine" key must keep its name for record_load_at_end to find it. The verb and the
    // options' sizes and threshold, which read_resumable_ab asks for, are not set here.
    nlohmann::json context = {{"tool", base.tool},
                              {"tool_version", version_line("latency-sweep")},
                              {"date", utc_timestamp()},
                              {"host", host_name()},
                              {"launcher_version", base.launcher_version},
                              {"machine", machine_facts(base.cores)},
                              {"files", nlohmann::json::object()},
                              {"options",
                               {{"repeats", base.repeats},
                                {"loop", count_or_auto_json(base.loop)},
                                {"window_ms", base.window.count()},
                                {"timeout_s", timeout_json(base.timeout)}}}};
    record_lossless(context["files"], "csv", base.csv_path);
    record_lossless(context["files"], "markdown", base.markdown_path);
    record_lossless(context["files"], "json", base.json_path);
    return context;
}

}  // namespace sweep
