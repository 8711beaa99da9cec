// The one way this tool writes its files so that each is valid at every step: the new text goes to a temporary
// file beside it, which then replaces the old one by a rename, so a reader (or an interrupted or killed run) never
// sees half of it, and a write that fails (a full disk) leaves the old file as it was and no temporary file behind.
// Only a regular file (or none) is written: a path that names anything else (a device, a pipe, a folder) is refused,
// since the rename would put a regular file in its place, and so is a read-only file (even for root, who could
// replace it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// A file a verb writes, as its command line names it: the option ("--csv", "-o"), which the messages name, and the
// path given to it (empty: the option was not given, and nothing is written). Every check and lock below takes a
// verb's outputs as these.
struct OutputFile {
    std::string option;
    std::string path;

    bool given() const { return !path.empty(); }
};

// Throws std::runtime_error naming the file when it cannot be written: not a regular file, read-only, its folder
// missing or not writable.
void check_writable(const std::string &path);

// Throws std::runtime_error naming the file when it cannot be written, or when the write fails; the old file is
// then as it was.
void replace_file(const std::string &path, const std::string &text);

// The same, the text written in parts, in the order `write_parts` hands them to the function it is given, so that a
// file larger than the memory to spare is never held whole. Whatever `write_parts` throws leaves the old file as it
// was, and is thrown on.
void replace_file_in_parts(const std::string &path,
                           const std::function<void(const std::function<void(const std::string &)> &)> &write_parts);

// A file of lines, each appended whole as it comes (a journal, a CSV): created holding `first` (through
// replace_file), or, with `keep`, an existing file continued as it is (check_writable); then each line written at its
// end; a line that cannot be written whole (a full disk) is cut off again and throws std::runtime_error, so the file
// holds its lines before, whole.
class LineFile {
public:
    explicit LineFile(std::string path, const std::string &first = "", bool keep = false);
    ~LineFile();
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;

    void append(const std::string &line);  // `line` without its line break
    void clear();                          // empty again
    void remove();                         // gone from disk
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Whether two paths name one file: the same file now (through links), or, for files not there yet, the same path
// once made absolute and canonical.
bool same_file_path(const std::string &a, const std::string &b);

// Throws std::invalid_argument when two of the files given (those not given ignored) are one file, e.g. "--csv and
// --json name the same file, out.json: give each its own". A file the verb reads beside them (--resume) may be one.
void check_distinct_files(const std::vector<OutputFile> &files);

// For as long as it lives, a lock on each of a verb's output files (those not given ignored), so that two instances
// never write one file (two `matrix --resume m.csv` at once would write every run twice): FILE.lock beside each,
// held with flock and holding this process's id, removed at the end. A lock held by another process throws
// std::runtime_error before any file is touched: "m.csv is being written by another latency-sweep (pid 1234,
// m.csv.lock): ...". A lock left by a killed process is free (flock ends with its holder) and taken over.
// The lock's descriptor is closed on exec, so no job the verb starts holds it. The lock path is opened without
// following a link, and only a lock of this tool is taken: a regular file of one name holding a process id (or
// nothing yet). Anything else there (a link, a pipe, a folder, a hard link, a file of other text) is left as it is
// and throws std::runtime_error naming it; at the end only the file this process holds is removed.
class OutputLocks {
public:
    explicit OutputLocks(const std::vector<OutputFile> &files);
    ~OutputLocks();
    OutputLocks(const OutputLocks &) = delete;
    OutputLocks &operator=(const OutputLocks &) = delete;

private:
    std::vector<std::pair<std::string, int>> held_;  // lock file, descriptor
};

// The device and inode of the file at `path` (through symbolic links): what makes two names one file. nullopt when
// there is no such file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const std::string &path);

// Throws std::invalid_argument when an output is the file `input` (what, path), by file identity, not by name
// (through a link, another spelling or a hard link alike; a file of another name beside it, nodes.csv beside
// nodes.txt, is no matter): "--csv hosts.txt is the input --hostfile hosts.txt: give the output a file of its own".
// To be called before any output is written.
void check_outputs_apart_from_file(const std::vector<OutputFile> &outputs,
                                   const std::pair<std::string, std::string> &input);

// Throws std::invalid_argument when an output is one of the inputs (what, path), or the CSV or JSON beside one,
// which is read with it (FILE.csv and FILE.json), by file identity, not by name: through a link, another spelling or
// a hard link alike. "--markdown a.json is the JSON beside the input BASE a.csv, read with it: give the output a file
// of its own". To be called before any output is written.
void check_outputs_apart_from_inputs(const std::vector<OutputFile> &outputs,
                                     const std::vector<std::pair<std::string, std::string>> &inputs);

// A verb's output files (those not given ignored), checked before any of them is touched: each its own file
// (check_distinct_files) and each writable (check_writable). Throws as those do.
void check_output_files(const std::vector<OutputFile> &files);

// The one way a verb that writes as it goes takes its outputs: checked together before any is touched
// (check_output_files), then locked against a second instance (OutputLocks), with `also_locked` (files that are no
// output of the verb, not checked as one, but that no other instance may write while it runs: a resumed matrix's
// CSV beside its --csv) locked beside them, for as long as the verb holds what this returns; nullptr, with the
// message on `err` ("latency-sweep: ..."), when one is refused.
std::unique_ptr<OutputLocks> lock_outputs(const std::vector<OutputFile> &outputs, std::ostream &err,
                                          const std::vector<OutputFile> &also_locked = {});

}  // namespace sweep
