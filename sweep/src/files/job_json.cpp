#include "files/job_json.hpp"

namespace sweep {

void add_job_outcome(nlohmann::json &item, const JobResult &result)
{
    if (result.ok()) {
        item["latency_us"] = result.latency_us;
        if (result.ended_after_result) {
            item["ended_after_result"] = true;
        }
        return;
    }
    item["failure"] = to_string(result.status);
    item["reason"] = result.reason;
    item["command"] = result.command;
    item["stderr"] = result.stderr_text;
}

}  // namespace sweep
