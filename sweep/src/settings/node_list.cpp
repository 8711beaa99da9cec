/*
 * Turns a core list, a host list or a hostfile into a vector of nodes in the order given, or
 * throws with a message saying what was wrong. The two command-line lists are cut at commas by
 * split and each piece is checked before it is kept; the hostfile is read line by line instead.
 * Both ways of naming hosts go through host_name_problem, which returns its complaint as text, so
 * each caller adds its own prefix and exception type.
 */
#include "settings/node_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace sweep {
namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator)) {
        items.push_back(item);
    }
    // getline reports no empty item after a final separator, so it is added here: "a,b," gives a,
    // b and an empty item, which both callers refuse.
    if (!text.empty() && text.back() == separator) {
        items.emplace_back();
    }
    return items;
}

int parse_core(const std::string &text, const std::string &item)
{
    int core = -1;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, core);
    // from_chars stops at the first character it cannot use, so stop must reach the end: the "2-3"
    // left from "1-2-3" stops at the dash. The sign test catches "1--2", whose second half reads
    // as -2.
    if (text.empty() || error != std::errc() || stop != end || core < 0) {
        throw std::invalid_argument(fmt::format("'{}' is not a core number or a range of cores", item));
    }
    if (core > max_cpu) {
        throw std::invalid_argument(
            fmt::format("core {} in '{}' is beyond the CPU numbers this tool handles, 0 to {}", text, item, max_cpu));
    }
    return core;
}

}  // namespace

std::string host_name_problem(const std::string &name)
{
    if (name.empty()) {
        return "an empty host name";
    }
    if (name.size() > 253) {
        return fmt::format("a host name of {} characters, longer than the 253 a host name may have", name.size());
    }
    if (name.front() == '-') {
        return fmt::format("'{}' starts with '-', which the launcher and ssh would take as an option", name);
    }
    // The lambda takes unsigned char because isalnum is undefined for negative values; the 0x80
    // bound keeps out letters a locale may add beyond ASCII.
    const auto bad = std::find_if(name.begin(), name.end(), [](unsigned char c) {
        return !(std::isalnum(c) != 0 && c < 0x80) && c != '-' && c != '.';
    });
    if (bad != name.end()) {
        const auto c = static_cast<unsigned char>(*bad);
        const std::string shown = c > 0x20 && c < 0x7F ? fmt::format("'{}'", *bad) : fmt::format("byte 0x{:02x}", c);
        return fmt::format("'{}' holds {}; a host name is letters, digits, '-' and '.' (an IPv6 address is not "
                           "taken: give its name from /etc/hosts)",
                           name, shown);
    }
    return "";
}

std::vector<int> parse_core_list(const std::string &text)
{
    if (text.find_first_not_of(" \t") == std::string::npos) {
        throw std::invalid_argument("the core list is empty; give cores such as 0-3,8");
    }
    std::vector<int> cores;
    std::set<int> seen;
    for (const std::string &item : split(text, ',')) {
        const auto dash = item.find('-');
        // With no dash, substr takes the whole item and last equals first: "8" is the range 8 to
        // 8.
        const int first = parse_core(item.substr(0, dash), item);
        const int last = dash == std::string::npos ? first : parse_core(item.substr(dash + 1), item);
        if (last < first) {
            throw std::invalid_argument(fmt::format("'{}' is a range that runs backwards", item));
        }
        for (int core = first; core <= last; ++core) {
            // Overlaps count as repeats too: "0-3,2" is refused at core 2.
            if (!seen.insert(core).second) {
                throw std::invalid_argument(fmt::format("core {} is named twice", core));
            }
            cores.push_back(core);
        }
    }
    return cores;
}

std::vector<std::string> parse_host_list(const std::string &text)
{
    std::vector<std::string> hosts;
    for (const std::string &host : split(text, ',')) {
        if (host.empty()) {
            throw std::invalid_argument(fmt::format("'{}' has an empty host name", text));
        }
        if (const std::string problem = host_name_problem(host); !problem.empty()) {
            throw std::invalid_argument("--hosts: " + problem);
        }
        if (std::find(hosts.begin(), hosts.end(), host) != hosts.end()) {
            throw std::invalid_argument(fmt::format("host {} is named twice", host));
        }
        hosts.push_back(host);
    }
    return hosts;
}

std::vector<std::string> read_hostfile(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot read the hostfile {}", path));
    }
    std::vector<std::string> hosts;
    std::string line;
    // The count advances in the loop header, so lines passed over with continue still count and a
    // message names the right line.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string host;
        // Only the first word is taken, so "node1 slots=4" leaves its slot count unread; a blank
        // or comment-only line has no word.
        if (!(words >> host)) {
            continue;
        }
        host = host.substr(0, host.find(':'));
        if (const std::string problem = host_name_problem(host); !problem.empty()) {
            throw std::runtime_error(fmt::format("{}:{}: {}", path, number, problem));
        }
        // A host on several lines is kept once, at its first place, where parse_host_list refuses
        // a repeat.
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
            hosts.push_back(host);
        }
    }
    if (hosts.empty()) {
        throw std::runtime_error(fmt::format("the hostfile {} names no host", path));
    }
    return hosts;
}

}  // namespace sweep
