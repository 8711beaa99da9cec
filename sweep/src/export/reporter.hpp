// The one interface between the measuring verbs and what they produce: a reporter is told the run's context once
// (the facts every document starts with: tool, date, host, launcher, options), then the records a resumed file
// already has, then that it starts (each file written whole, holding them), then each finished record as soon as it
// is complete, then how the run ended. No file is touched before start (or a finish without it): a resume killed as
// it starts leaves every file as it was, and one that measures nothing writes each file once, at its finish.
// Reporters format and write; they never measure. Each verb hands its records to a set of them: the table on the
// terminal, the CSV file, the JSON file.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sweep {

template <typename Record>
class Reporter {
public:
    virtual ~Reporter() = default;
    // A file's reporter only checks, when it is made, that its file can be written; begin writes nothing.
    virtual void begin(const nlohmann::json &context) = 0;
    // Before start: a resumed file's record, kept for the files' first write. After: written as it comes.
    virtual void add(const Record &record) = 0;
    // The files written, each whole with the records added so far, before anything is measured.
    virtual void start() {}
    // `status`: "complete", "completed with failures", "failed", "interrupted".
    virtual void finish(const std::string &status) = 0;
    // The file this reporter keeps, if any (for the messages that say where the results are).
    virtual std::string file() const { return ""; }
};

// Several reporters as one, each told everything in the order they were added.
template <typename Record>
class Reporters final : public Reporter<Record> {
public:
    void push_back(std::unique_ptr<Reporter<Record>> reporter) { list_.push_back(std::move(reporter)); }

    void begin(const nlohmann::json &context) override
    {
        for (auto &reporter : list_) {
            reporter->begin(context);
        }
    }
    void add(const Record &record) override
    {
        for (auto &reporter : list_) {
            reporter->add(record);
        }
    }
    void start() override
    {
        for (auto &reporter : list_) {
            reporter->start();
        }
    }
    void finish(const std::string &status) override
    {
        for (auto &reporter : list_) {
            reporter->finish(status);
        }
    }
    // The files kept, in order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &reporter : list_) {
            if (!reporter->file().empty()) {
                names.push_back(reporter->file());
            }
        }
        return names;
    }

private:
    std::vector<std::unique_ptr<Reporter<Record>>> list_;
};

// A file a verb may write, and how to make its reporter: the option's path (empty: not asked for).
template <typename Record>
struct ReporterFile {
    std::string path;
    std::function<std::unique_ptr<Reporter<Record>>(const std::string &path)> make;
};

// A verb's set of reporters: its table first, then a reporter for each file asked for, in the order given (the
// order the messages name the files in).
template <typename Record>
Reporters<Record> reporter_set(std::unique_ptr<Reporter<Record>> table, const std::vector<ReporterFile<Record>> &files)
{
    Reporters<Record> reporters;
    reporters.push_back(std::move(table));
    for (const ReporterFile<Record> &file : files) {
        if (!file.path.empty()) {
            reporters.push_back(file.make(file.path));
        }
    }
    return reporters;
}

}  // namespace sweep
