// A resumed file's reporters touch no file before they start: the files a resume writes hold what they held until
// each is written whole with the resumed records (a resume killed as it starts once left a matrix's JSON as {} and
// its CSV a header), and a resume with nothing to measure, finished without a start, writes each once. A matrix's
// Markdown and summary are its judgement, made when it ends: they keep what they held until then.
#include "export/ab_reporters.hpp"
#include "export/matrix_reporters.hpp"
#include "export/sweep_reporters.hpp"
#include "stats/outliers.hpp"
#include "stats/record_figures.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using sweep::test::read_file;
using sweep::test::write_file;

// The text a resumed file holds before the resume: anything but what the resume writes.
const std::string before = "the earlier runs\n";

sweep::SizeRecord earlier_size()
{
    sweep::SizeRecord record;
    record.repeats = 2;
    record.label = "earlier";
    record.size = 8;
    record.loop = 1000;
    sweep::RunRecord run;
    run.index = 1;
    run.loop = 1000;
    run.result.latency_us = 1.234567;
    record.runs.push_back(run);
    sweep::summarize_runs(record);
    return record;
}

sweep::AbSizeRecord earlier_pair()
{
    sweep::AbSizeRecord record;
    record.size = 8;
    record.loop = 1000;
    record.skip = 10;
    for (int side : {sweep::base_side, sweep::new_side}) {
        sweep::AbRun run;
        run.side = side;
        run.pass = 1;
        run.position = side == sweep::base_side ? 1 : 2;
        run.loop = 1000;
        run.result.latency_us = side == sweep::base_side ? 1.234567 : 1.345678;
        record.runs.push_back(run);
    }
    record.pairs.push_back({1.234567, 1.345678});
    sweep::summarize(record);
    return record;
}

sweep::MatrixRecord earlier_run()
{
    sweep::PairRecord pair{"0", "1", 8, {sweep::PairRun{1000, 1.234567}}};
    return sweep::MatrixRecord{0, pair, true, "", "", 0, 0};
}

// A reporter of a resumed file, made, begun and given the earlier record; the two steps left.
struct Held {
    std::function<void()> start;
    std::function<void()> finish;
};

template <typename Record>
Held held(std::shared_ptr<sweep::Reporter<Record>> reporter, const Record &record)
{
    reporter->begin({{"tool", "latency-sweep"}, {"date", "2026-12-31T18:23:00Z"}});
    reporter->add(record);
    return {[reporter] { reporter->start(); }, [reporter] { reporter->finish("complete"); }};
}

struct HeldCase {
    std::string name;
    std::function<Held(const std::string &path)> make;
    std::string holds;             // what the file holds once written
    bool written_at_start = true;  // false: as it was until the finish
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResumedReporter : public testing::TestWithParam<HeldCase> {};

TEST_P(ResumedReporter, TouchesNothingBeforeStartThenWritesTheEarlierRecords)
{
    const sweep::test::ScratchDir dir("held-" + GetParam().name);
    const std::string path = (dir / "out").string();
    write_file(path, before);
    const Held reporter = GetParam().make(path);
    EXPECT_EQ(read_file(path), before) << "written before it started";
    reporter.start();
    if (GetParam().written_at_start) {
        EXPECT_NE(read_file(path).find(GetParam().holds), std::string::npos) << read_file(path);
    } else {
        EXPECT_EQ(read_file(path), before) << "written before the matrix ended";
    }
    reporter.finish();
    EXPECT_NE(read_file(path).find(GetParam().holds), std::string::npos) << read_file(path);
}

TEST_P(ResumedReporter, FinishedWithoutAStartWritesTheEarlierRecords)
{
    const sweep::test::ScratchDir dir("unstarted-" + GetParam().name);
    const std::string path = (dir / "out").string();
    write_file(path, before);
    const Held reporter = GetParam().make(path);
    reporter.finish();
    EXPECT_NE(read_file(path).find(GetParam().holds), std::string::npos) << read_file(path);
}

// The judgement a matrix's reporters read when it ends: the earlier run's, made before the finish as the verb
// makes it.
sweep::MatrixJudgementSlot judged_matrix;

Held judged_at_finish(Held held)
{
    return {held.start, [finish = held.finish] {
                judged_matrix = sweep::judge_matrix({"0", "1"}, {earlier_run().pair}, 0.25);
                finish();
            }};
}

template <typename Record>
std::function<Held(const std::string &)>
maker(std::function<std::unique_ptr<sweep::Reporter<Record>>(const std::string &)> make, Record (*record)())
{
    return [make, record](const std::string &path) {
        return held(std::shared_ptr<sweep::Reporter<Record>>(make(path)), record());
    };
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumedReporter,
    testing::Values(
        HeldCase{"RunCsv",
                 maker<sweep::SizeRecord>([](const std::string &path) { return sweep::sweep_csv_reporter(path); },
                                          earlier_size),
                 "1.234567"},
        HeldCase{"RunJson", maker<sweep::SizeRecord>(sweep::sweep_json_reporter, earlier_size), "1.234567"},
        HeldCase{"RunMarkdown",
                 maker<sweep::SizeRecord>(
                     [](const std::string &path) { return sweep::sweep_markdown_reporter(path, 2); }, earlier_size),
                 "1.235"},
        HeldCase{"AbCsv", maker<sweep::AbSizeRecord>(sweep::ab_csv_reporter, earlier_pair), "1.345678"},
        HeldCase{"AbMarkdown", maker<sweep::AbSizeRecord>(sweep::ab_markdown_reporter, earlier_pair),
                 "2026-12-31T18:23:00Z"},
        HeldCase{"AbJson", maker<sweep::AbSizeRecord>(sweep::ab_json_reporter, earlier_pair), "1.345678"},
        HeldCase{"MatrixCsv",
                 maker<sweep::MatrixRecord>(
                     [](const std::string &path) { return sweep::matrix_csv_reporter(path, false); }, earlier_run),
                 "0,1,8,1000,1,1.234567"},
        HeldCase{
            "MatrixJson",
            maker<sweep::MatrixRecord>(
                [](const std::string &path) { return sweep::matrix_json_reporter(path, judged_matrix); }, earlier_run),
            "1.234567"},
        HeldCase{"MatrixMarkdown",
                 [](const std::string &path) {
                     return judged_at_finish(maker<sweep::MatrixRecord>(
                         [](const std::string &path) {
                             return sweep::matrix_markdown_reporter(path, {"0", "1"}, 8, "core", judged_matrix);
                         },
                         earlier_run)(path));
                 },
                 "1.235", false},
        HeldCase{"MatrixSummary",
                 [](const std::string &path) {
                     return judged_at_finish(maker<sweep::MatrixRecord>(
                         [](const std::string &path) { return sweep::matrix_summary_reporter(path, judged_matrix); },
                         earlier_run)(path));
                 },
                 "0,1,8,1,1.234567", false}),
    [](const auto &info) { return info.param.name; });

}  // namespace
