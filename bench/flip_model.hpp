// The parts of bench/flip_model.cpp's simulated machine that its test checks: the process that moves a pair of
// cores between two latency levels, and a run's figure from the share of its window spent at each level.
//
// The process is a two-state Markov process in continuous time: it stays at a level for an exponential time and
// then changes to the other. Two figures set it: how often it changes (changes a second, on average over a long
// time) and the share of the time spent at the upper level. From those, the rate of leaving the lower level is
// rate / (2 (1 - share)) and of leaving the upper one rate / (2 share), so that the changes come at `rate` a
// second and the shares are as set. The rate can be changed at any time (the process forgets how long it has been
// at a level), and a change can be forced at an instant (a fresh launch that lands elsewhere).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

namespace flip_model {

class LevelProcess {
public:
    // Starts at time 0 at a level drawn with the shares of the long run.
    LevelProcess(std::mt19937_64 &random, double share_high, double rate) : random_(random), share_high_(share_high)
    {
        high_ = share_high > 0.0 && std::bernoulli_distribution(std::min(share_high, 1.0))(random_);
        set_rate(rate);
    }

    // From now on the level changes `rate` times a second on average.
    void set_rate(double rate)
    {
        rate_ = rate;
        next_ = now_ + hold();
    }

    // The share of [from, to) spent at the upper level; calls must come in the order of time (from at or after
    // the last call's to).
    double high_share(double from, double to)
    {
        advance(from);
        double high_time = 0.0;
        double t = from;
        while (next_ < to) {
            high_time += high_ ? next_ - t : 0.0;
            t = next_;
            change();
        }
        high_time += high_ ? to - t : 0.0;
        now_ = to;
        return to > from ? high_time / (to - from) : (high_ ? 1.0 : 0.0);
    }

    // A change of level at `at` (not before the last call's time).
    void change_at(double at)
    {
        advance(at);
        now_ = at;
        next_ = at;
        change();
    }

    bool high() const { return high_; }
    std::size_t changes() const { return changes_; }

private:
    // The time until the next change from now, at the current level.
    double hold()
    {
        if (share_high_ <= 0.0 || share_high_ >= 1.0 || rate_ <= 0.0) {
            return std::numeric_limits<double>::infinity();
        }
        const double leave = high_ ? rate_ / (2.0 * share_high_) : rate_ / (2.0 * (1.0 - share_high_));
        return std::exponential_distribution<double>(leave)(random_);
    }

    void change()
    {
        now_ = next_;
        high_ = !high_;
        ++changes_;
        next_ = now_ + hold();
    }

    void advance(double t)
    {
        while (next_ <= t) {
            change();
        }
        now_ = t;
    }

    std::mt19937_64 &random_;
    double share_high_ = 0.5;
    double rate_ = 0.0;
    bool high_ = false;
    double now_ = 0.0;
    double next_ = std::numeric_limits<double>::infinity();
    std::size_t changes_ = 0;
};

// A run's level: the mean of the two levels weighted by the share of its window at each (the benchmark's figure
// is the mean over its window's round trips).
inline double mixed_level(double low_us, double high_us, double high_share)
{
    return (1.0 - high_share) * low_us + high_share * high_us;
}

}  // namespace flip_model
