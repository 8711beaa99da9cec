// A reporter for the verbs' tests that writes nothing and records what it is told, in order: begin, each record
// added (before start: a resumed file's), start, finish and its status. A test reads the calls as one line of
// words ("begin add start add finish:failed") or looks at the records themselves.
#pragma once

#include "export/reporter.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sweep::test {

template <typename Record>
struct ReporterCall {
    std::string what;  // "begin", "add", "start", "finish:<status>"
    std::optional<Record> record;
};

template <typename Record>
struct ReporterLog {
    nlohmann::json context;
    std::vector<ReporterCall<Record>> calls;

    // The calls as words: "begin add start add add finish:complete".
    std::string words() const
    {
        std::string line;
        for (const ReporterCall<Record> &call : calls) {
            line += (line.empty() ? "" : " ") + call.what;
        }
        return line;
    }
    // The last call: "finish:failed" at the end of a verb.
    std::string last() const { return calls.empty() ? "" : calls.back().what; }
    // The records added, in order.
    std::vector<Record> added() const
    {
        std::vector<Record> records;
        for (const ReporterCall<Record> &call : calls) {
            if (call.record) {
                records.push_back(*call.record);
            }
        }
        return records;
    }
    // The records added before start (a resumed file's).
    std::vector<Record> added_before_start() const
    {
        std::vector<Record> records;
        for (const ReporterCall<Record> &call : calls) {
            if (call.what == "start") {
                break;
            }
            if (call.record) {
                records.push_back(*call.record);
            }
        }
        return records;
    }
};

template <typename Record>
class RecordingReporter final : public Reporter<Record> {
public:
    explicit RecordingReporter(std::shared_ptr<ReporterLog<Record>> log) : log_(std::move(log)) {}

    void begin(const nlohmann::json &context) override
    {
        log_->context = context;
        log_->calls.push_back({"begin", std::nullopt});
    }
    void add(const Record &record) override { log_->calls.push_back({"add", record}); }
    void start() override { log_->calls.push_back({"start", std::nullopt}); }
    void finish(const std::string &status) override { log_->calls.push_back({"finish:" + status, std::nullopt}); }

private:
    std::shared_ptr<ReporterLog<Record>> log_;
};

// A set of reporters whose one member records into the log it returns beside it.
template <typename Record>
std::pair<Reporters<Record>, std::shared_ptr<ReporterLog<Record>>> recording_reporters()
{
    auto log = std::make_shared<ReporterLog<Record>>();
    Reporters<Record> reporters;
    reporters.push_back(std::make_unique<RecordingReporter<Record>>(log));
    return {std::move(reporters), log};
}

}  // namespace sweep::test
