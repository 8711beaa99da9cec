// CSV files: a writer that puts each row on disk as soon as it is given (so an interrupted or killed run leaves a
// valid file), the text of a whole table (for files rewritten whole, files/replace_file.hpp), and a reader that names
// the file and line of whatever it cannot read.
#pragma once

#include "files/input_error.hpp"
#include "files/replace_file.hpp"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sweep {

class CsvWriter {
public:
    // Replaces the file by one holding the header line and `rows` (files/replace_file.hpp: in one step; a file that
    // cannot be written is refused and left as it was). Throws std::runtime_error when it cannot. With `append` an
    // existing file that already has this header is continued instead (for resuming), `rows` written at its end.
    CsvWriter(const std::string &path, const std::vector<std::string> &header, bool append = false,
              const std::vector<std::vector<std::string>> &rows = {});

    // Writes one row at the end of the file. A write that fails (a full disk) is cut off again, so the file holds
    // what it held before, and throws std::runtime_error.
    void row(const std::vector<std::string> &fields);
    // Several rows at the end of the file in one write, each whole; a write that fails is cut off as row's is.
    void rows(const std::vector<std::vector<std::string>> &rows);

    const std::string &path() const { return file_.path(); }

private:
    CsvWriter(const std::string &path, const std::vector<std::string> &header,
              const std::vector<std::vector<std::string>> &rows, bool continued);

    std::size_t columns_;
    LineFile file_;
};

// The text of a CSV table: the header line, then a line per row.
std::string csv_text(const std::vector<std::string> &header, const std::vector<std::vector<std::string>> &rows);

// One field as CSV writes it: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text);

struct CsvTable {
    std::string file;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> lines;  // the line number of each row, for messages

    // Index of a column; throws InputError (line 1) when the header lacks it.
    std::size_t column(const std::string &name) const;

    // The field of `row` in `column` as a finite number, or as a whole number; throws InputError naming the line:
    // "'abc' in column median_us is not a number".
    double number(std::size_t row, std::size_t column) const;
    std::int64_t integer(std::size_t row, std::size_t column) const;
};

// Reads a whole file. Every row must have as many fields as the header. Throws InputError.
CsvTable read_csv(const std::string &path);

// Reads a file a row at a time, as read_csv does, without holding it whole (a matrix of millions of runs): `each` is
// given a table of the file's header and one row (rows[0], its line in lines[0]) before the next is read. Returns the
// table of the header alone.
CsvTable for_each_csv_row(const std::string &path, const std::function<void(const CsvTable &row)> &each);

}  // namespace sweep
