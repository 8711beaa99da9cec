#include "runner/rankfile.hpp"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace sweep {

Rankfile::Rankfile()
{
    char name[] = "/tmp/latency-sweep-rankfile-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
        close(fd);
        path_ = name;
    }
}

Rankfile::~Rankfile()
{
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

bool Rankfile::write(const std::string &text) const
{
    std::ofstream out(path_, std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace sweep
