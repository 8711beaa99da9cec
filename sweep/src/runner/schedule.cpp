#include "runner/schedule.hpp"

#include <algorithm>
#include <random>

namespace sweep {

std::vector<ScheduledRun> build_schedule(const ScheduleRequest &request)
{
    const std::size_t count = request.done.size();
    const auto missing = [&](std::size_t i) { return std::max(0, request.repeats - request.done[i]); };
    std::vector<ScheduledRun> schedule;
    if (request.order == RunOrder::sequential) {
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 1; k <= missing(i); ++k) {
                schedule.push_back({i, request.done[i] + k});
            }
        }
        return schedule;
    }
    std::mt19937 shuffle_with(request.seed);
    for (int pass = 0; pass < request.repeats; ++pass) {
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < count; ++i) {
            if (missing(i) > pass) {
                items.push_back(i);
            }
        }
        if (request.shuffle_middle_passes && pass > 0 && pass + 1 < request.repeats) {
            std::shuffle(items.begin(), items.end(), shuffle_with);
        }
        for (std::size_t i : items) {
            schedule.push_back({i, request.done[i] + pass + 1});
        }
    }
    return schedule;
}

std::vector<ScheduledPair> build_pair_schedule(std::size_t items, int passes, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::bernoulli_distribution coin(0.5);
    std::vector<ScheduledPair> schedule;
    std::vector<std::size_t> order(items);
    for (int pass = 1; pass <= passes; ++pass) {
        for (std::size_t i = 0; i < items; ++i) {
            order[i] = i;
        }
        if (pass > 1) {
            std::shuffle(order.begin(), order.end(), random);
        }
        for (std::size_t i : order) {
            schedule.push_back({i, pass, coin(random)});
        }
    }
    return schedule;
}

}  // namespace sweep
