// The line the tools print for --version: "latency-sweep 0.2.0 (git 1a2b3c4d5e6f)", without the commit outside a
// git checkout.
#pragma once

#include <build_version.hpp>

#include <string>

namespace sweep {

inline std::string version_line(const std::string &program)
{
    const std::string commit = LATENCY_GIT_COMMIT;
    return program + " " + LATENCY_VERSION + (commit.empty() ? "" : " (git " + commit + ")");
}

}  // namespace sweep
