// The settings the measuring verbs share, as their files record them in "options" and as a resume reads them back:
// one writer and one reader of each, so that run, ab and matrix record a setting alike.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sweep {

// --timeout: its seconds (0: none), or "auto" for the default limit (runner/run_limit.hpp).
nlohmann::json timeout_json(const std::optional<std::chrono::milliseconds> &option);
std::optional<std::chrono::milliseconds> timeout_from_json(const nlohmann::json &value);

// A count the tool chooses when it is not given (--loop, --skip): the count, or "auto".
nlohmann::json count_or_auto_json(const std::optional<std::int64_t> &count);
// And read back: the number, nullopt for anything else ("auto"). Throws the JSON library's exception for a number
// that is not a whole one.
std::optional<std::int64_t> count_or_auto_from_json(const nlohmann::json &value);

// What a resumed file (a sweep's or a matrix's JSON) records, read for the command line's checks: a whole number
// (an integer of JSON that fits in 64 bits; a fraction, a string or 2^64 is refused, "WHERE: '2.7' is not a whole
// number", std::invalid_argument), and a value as the command line would give it: a string as itself, anything else
// as its JSON text ("2.7", "-1"), for the option's own parser to take or refuse.
long long recorded_whole(const nlohmann::json &value, const std::string &where);
std::string recorded_text(const nlohmann::json &value);

// A path or words (the benchmark, the files, the launcher's words: a string or lists of them), which are bytes and
// not always UTF-8, as a file records them under `key` of `object`: as JSON text can hold them (a byte that is not
// UTF-8 written as U+FFFD, json_file), and, only when a string in them is not UTF-8, also under KEY_bytes, the
// same shape with every string escaped so that nothing is lost: '%', control bytes and every byte from 0x80 as %XX
// ("/x/d%E9/latency"). UTF-8 is written as it always was, and every reader of `key` reads it as before.
void record_lossless(nlohmann::json &object, const std::string &key, const nlohmann::json &value);

// Read back: KEY_bytes restored when `object` has it, else `key`'s value. Throws std::invalid_argument naming
// KEY_bytes when it is not what record_lossless writes, and the JSON library's exception when neither is there.
nlohmann::json recorded_lossless(const nlohmann::json &object, const std::string &key);
// A path so recorded: "" when neither is there; the JSON library's exception when it is not a string.
std::string recorded_path(const nlohmann::json &object, const std::string &key);

}  // namespace sweep
