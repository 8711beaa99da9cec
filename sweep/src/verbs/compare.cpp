#include "verbs/compare.hpp"

#include "base/units.hpp"
#include "export/terminal.hpp"

#include <fmt/format.h>

#include <map>

namespace sweep {

std::string to_string(Verdict verdict)
{
    switch (verdict) {
    case Verdict::same:
        return "same";
    case Verdict::regressed:
        return "REGRESSED";
    case Verdict::improved:
        return "improved";
    case Verdict::only_in_base:
        return "only in base";
    case Verdict::only_in_new:
        return "only in new";
    }
    return "?";
}

Verdict judge(const Summary &base, const Summary &now, double threshold)
{
    if (now.median > base.median * (1.0 + threshold) && now.ci_low > base.ci_high) {
        return Verdict::regressed;
    }
    if (now.median < base.median * (1.0 - threshold) && now.ci_high < base.ci_low) {
        return Verdict::improved;
    }
    return Verdict::same;
}

int compare_files(const std::string &base_path, const std::string &new_path, double threshold, std::ostream &out,
                  std::ostream &err)
{
    std::map<std::int64_t, SavedSize> base;
    std::map<std::int64_t, SavedSize> now;
    try {
        for (const SavedSize &s : read_sweep_csv(base_path)) {
            base[s.size] = s;
        }
        for (const SavedSize &s : read_sweep_csv(new_path)) {
            now[s.size] = s;
        }
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    std::map<std::int64_t, bool> sizes;
    for (const auto &[size, s] : base) {
        sizes[size] = true;
    }
    for (const auto &[size, s] : now) {
        sizes[size] = true;
    }
    StreamTable table(out, {{"size", 7, true},
                            {"base median us", 14, true},
                            {"new median us", 13, true},
                            {"ratio", 6, true},
                            {"verdict", 0, false}});
    table.header();
    int regressed = 0;
    int common = 0;
    for (const auto &[size, unused] : sizes) {
        const auto b = base.find(size);
        const auto n = now.find(size);
        if (b == base.end() || n == now.end()) {
            const bool in_base = b != base.end();
            table.row({format_size(size), in_base ? fixed(b->second.summary.median, 3) : "-",
                       in_base ? "-" : fixed(n->second.summary.median, 3), "-",
                       to_string(in_base ? Verdict::only_in_base : Verdict::only_in_new)});
            continue;
        }
        ++common;
        const Verdict verdict = judge(b->second.summary, n->second.summary, threshold);
        regressed += verdict == Verdict::regressed ? 1 : 0;
        const double ratio = b->second.summary.median > 0 ? n->second.summary.median / b->second.summary.median : 0.0;
        table.row({format_size(size), fixed(b->second.summary.median, 3), fixed(n->second.summary.median, 3),
                   fixed(ratio, 3), to_string(verdict)});
    }
    if (common == 0) {
        err << fmt::format("latency-sweep: {} and {} have no size in common\n", base_path, new_path);
        return 2;
    }
    out << fmt::format("{} of {} sizes regressed (threshold {}%, intervals apart)\n", regressed, common,
                       threshold * 100.0);
    return regressed > 0 ? 1 : 0;
}

}  // namespace sweep
