// The order of the runs, for every measuring verb. Interleaved (the default): one run of every item per pass, so a
// disturbance of a few seconds touches one run of many items, which their medians ignore, instead of every run of
// a few; optionally the passes between the first and the last take the items in a random order, so that a
// disturbance that comes back every few seconds cannot meet the same items pass after pass. Sequential: each
// item's runs back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sweep {

enum class RunOrder { interleaved, sequential };

struct ScheduledRun {
    std::size_t item = 0;  // index into the verb's items (sizes, pairs)
    int run = 0;           // the item's run number, from 1, counting the runs it already has
};

struct ScheduleRequest {
    std::vector<int> done;  // runs each item already has (a resumed matrix); its size is the number of items
    int repeats = 1;        // runs each item needs in all
    RunOrder order = RunOrder::interleaved;
    bool shuffle_middle_passes = false;
    std::uint32_t seed = 0;  // for the shuffle
};

std::vector<ScheduledRun> build_schedule(const ScheduleRequest &request);

}  // namespace sweep
