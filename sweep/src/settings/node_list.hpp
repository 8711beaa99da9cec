// The cores or hosts a matrix runs over, read from the command line or a hostfile, and the pairs they make.
#pragma once
#include "launch/affinity.hpp"

#include <string>
#include <vector>

namespace sweep {

// "0-3,8,10-11" as the cores it names, in the order given. Throws std::invalid_argument naming the item that
// is not a core number or a range, or a core named twice.
std::vector<int> parse_core_list(const std::string &text);

// Why `name` is not taken as a host name, or "" when it is: a host name is letters, digits, '-' and '.' (so IPv4
// addresses too), not starting with '-', at most 253 characters. Anything else could reach ssh or the launcher as
// an option or as two words (a space, a comma); an IPv6 address is refused, as its ':' is MPICH's slot separator.
std::string host_name_problem(const std::string &name);

// "a,b,c" as host names, in the order given. Throws std::invalid_argument on an empty name, one that is not a host
// name (host_name_problem) or a host named twice.
std::vector<std::string> parse_host_list(const std::string &text);

// The hosts of a hostfile in the order they first appear: one host per line, with or without a slot count in
// MPICH's ("node1:4") or Open MPI's ("node1 slots=4") manner; blank lines and text after '#' are ignored.
// Throws std::runtime_error naming the file when it cannot be read or names no host, and naming the file and line
// of an entry that is not a host name (host_name_problem).
std::vector<std::string> read_hostfile(const std::string &path);

}  // namespace sweep
