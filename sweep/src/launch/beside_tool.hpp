// The programs installed beside this tool: the benchmark and the placement probe.
#pragma once

#include <string>

namespace sweep {

// dirname(/proc/self/exe)/program, or `program` alone (looked up on PATH) when this tool cannot tell where it is.
std::string beside_this_tool(const std::string &program);

// The benchmark installed beside this tool.
inline std::string default_latency_path()
{
    return beside_this_tool("latency");
}

}  // namespace sweep
