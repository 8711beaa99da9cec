/*
 * Follows the running executable's own link in /proc, so the result does not depend on the working
 * directory.
 */
#include "launch/beside_tool.hpp"

#include <filesystem>

namespace sweep {

std::string beside_this_tool(const std::string &program)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return program;
    }
    return (self.parent_path() / program).string();
}

}  // namespace sweep
