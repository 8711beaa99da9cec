// What the resume checks of run, ab and matrix share: a saved JSON edited as a careless user or an attacker might
// edit it, a program that records its arguments and fails, which the edited file names wherever it names a command
// (so that no test lets a shell run one), and the file a resume must not write.
#pragma once

#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sweep::test {

using JsonEdits = std::vector<std::pair<std::string, nlohmann::json>>;  // pointer, value

// A program in `dir` that appends its arguments to `log` and exits 3.
struct Recorder {
    explicit Recorder(const std::filesystem::path &dir)
        : program((dir / "recorder").string()), log((dir / "recorder.log").string())
    {
        write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\nexit 3\n");
        ::chmod(program.c_str(), 0755);
    }

    // What an edit sets: "RECORDER" is the program, ["RECORDER"] it as a launcher's words that a shell would run,
    // anything else itself.
    nlohmann::json stand_for(const nlohmann::json &value) const
    {
        if (value == "RECORDER") {
            return program;
        }
        if (value == nlohmann::json::array({"RECORDER"})) {
            return nlohmann::json::array({program, "-c", "touch pwned"});
        }
        return value;
    }

    std::string program, log;
};

// The JSON at `json` with every edit made, its values through the recorder.
inline void edit_json(const std::string &json, const JsonEdits &edits, const Recorder &recorder)
{
    nlohmann::json d = sweep::read_json(json);
    for (const auto &[pointer, value] : edits) {
        d[nlohmann::json::json_pointer(pointer)] = recorder.stand_for(value);
    }
    write_file(json, d.dump(1));
}

// A precious file in `dir` that the JSON at `json` names as its CSV, the CSV beside the JSON (`beside`) removed: a
// resume writes only beside its JSON. Check the resume with expect_csv_written_beside.
inline std::filesystem::path name_csv_elsewhere(const std::filesystem::path &dir, const std::string &json,
                                                const std::filesystem::path &beside)
{
    const std::filesystem::path unrelated = dir / "unrelated.txt";
    write_file(unrelated, "precious\n");
    nlohmann::json d = sweep::read_json(json);
    d["files"]["csv"] = unrelated.string();
    write_file(json, d.dump(1));
    std::filesystem::remove(beside);
    return unrelated;
}

// The precious file as it was, and the resume saying that it wrote the CSV beside the JSON instead.
inline void expect_csv_written_beside(const Finished &result, const std::string &json,
                                      const std::filesystem::path &unrelated, const std::filesystem::path &beside)
{
    EXPECT_EQ(read_file(unrelated), "precious\n");
    EXPECT_NE(result.stderr_text.find(json + " records its csv as " + unrelated.string() +
                                      "; a resume writes only beside its JSON: " + beside.string()),
              std::string::npos)
        << result.stderr_text;
}

}  // namespace sweep::test
