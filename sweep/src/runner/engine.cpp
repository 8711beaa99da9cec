/*
 * Turns one BenchmarkRun into a JobRequest and hands it to run_job, so that every measurement is a
 * launch of its own and shares only the three values kept from construction.
 */
#include "runner/engine.hpp"

#include <utility>

namespace sweep {

LaunchEngine::LaunchEngine(LaunchWords launch, std::string latency, std::vector<std::string> environment)
    : launch_(std::move(launch)), latency_(std::move(latency)), environment_(std::move(environment))
{}

JobResult LaunchEngine::measure(const BenchmarkRun &run, std::chrono::milliseconds limit)
{
    JobRequest request;
    request.argv = launch_.command(latency_, benchmark_args(run.loop, run.size, run.skip));
    request.environment = environment_;
    request.expected_size = run.size;
    request.timeout = limit;
    return run_job(request);
}

}  // namespace sweep
