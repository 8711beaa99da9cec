#include "files/context.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdlib>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

extern char **environ;

namespace sweep {

std::string utc_timestamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(now));
}

std::string utc_timestamp_ms(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(seconds), millis < 0 ? millis + 1000 : millis);
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

nlohmann::json machine_facts()
{
    nlohmann::json facts = nlohmann::json::object();
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            std::string model = line.substr(line.find(':') + 1);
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
        if ((w[i] == "-genv" || w[i] == "-env") && i + 2 < w.size()) {
            variables[w[i + 1]] = w[i + 2];
            i += 2;
        } else if ((w[i] == "-x") && more) {
            set_assignment(variables, w[++i]);
        } else if ((w[i] == "--mca" || w[i] == "-mca" || w[i] == "--gmca" || w[i] == "-gmca") && i + 2 < w.size()) {
            variables["OMPI_MCA_" + w[i + 1]] = w[i + 2];
            i += 2;
        } else if (w[i].rfind("--export=", 0) == 0) {
            std::string list = w[i].substr(9);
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

}  // namespace sweep
