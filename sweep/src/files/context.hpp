// Facts every exported document starts with: the date (UTC, ISO 8601) and the host name.
#pragma once

#include <string>

namespace sweep {

std::string utc_timestamp();
std::string host_name();

}  // namespace sweep
