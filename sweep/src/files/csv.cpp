/*
 * Turns rows of strings into CSV text and back. Writing goes through join_fields, which quotes
 * fields as needed and ends the line; CsvWriter hands such lines to its LineFile, either with a
 * freshly written header or at the end of a file whose header matches. Reading goes through
 * read_rows, which joins physical lines into records and passes them on, to be collected by
 * read_csv or seen one at a time in for_each_csv_row. Fields stay strings until CsvTable's number
 * or integer converts them, and a bad one is reported with the line where its record began.
 */
#include "files/csv.hpp"

#include "files/replace_file.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace sweep {

std::string csv_field(const std::string &text)
{
    // A carriage return forces quotes too, because split_record drops one outside quotes and the
    // field would not read back as it was.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is written twice: a"b becomes "a""b", which split_record turns
        // back into one quote.
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

namespace {

std::string join_fields(const std::vector<std::string> &fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += csv_field(fields[i]);
    }
    // The line break is there even for no fields, so callers can take it off again without a
    // check.
    line += '\n';
    return line;
}

// Splits one record; `more` is set when a quoted field runs on past the end of the line.
std::vector<std::string> split_record(const std::string &line, bool &open_quote, std::vector<std::string> fields = {},
                                      std::string current = {})
{
    // Picks up in the state the caller passes: with open_quote set, the line continues the field
    // held in `current`, and its commas are text.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (open_quote) {
            // The look-ahead has to come before the closing case: in "a""b" the quote after a is
            // followed by another, so one is kept and both are consumed, while the quote after b
            // closes the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                open_quote = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            open_quote = true;
        } else if (c == ',') {
            fields.push_back(current);
            current.clear();
        } else if (c != '\r') {
            current += c;
        }
    }
    if (open_quote) {
        // getline removed a line break that belongs to this field, so it is put back before the
        // unfinished field goes out as the last one.
        current += '\n';
        fields.push_back(current);  // the caller continues this field on the next line
        return fields;
    }
    fields.push_back(current);
    return fields;
}

// Whether a CSV writer with `append` continues the file at `path`: it exists with this header (another header
// throws).
bool continues_file(const std::string &path, const std::vector<std::string> &header, bool append)
{
    if (!append) {
        return false;
    }
    std::ifstream existing(path);
    std::string first;
    // A missing or empty file has nothing to continue, so the writer starts it with a header.
    if (!existing || !std::getline(existing, first)) {
        return false;
    }
    if (!first.empty() && first.back() == '\r') {
        first.pop_back();  // a file written on Windows, or by a tool that ends its lines so
    }
    // Compared as written text, so the same names in another order count as another header.
    if (first + "\n" != join_fields(header)) {
        throw std::runtime_error(fmt::format("{}: not a file of this kind (its header differs)", path));
    }
    return true;
}

}  // namespace

// continues_file is evaluated before the private constructor opens or replaces anything, so a file
// with a different header throws while still untouched.
CsvWriter::CsvWriter(const std::string &path, const std::vector<std::string> &header, bool append,
                     const std::vector<std::vector<std::string>> &rows)
    : CsvWriter(path, header, rows, continues_file(path, header, append))
{}

CsvWriter::CsvWriter(const std::string &path, const std::vector<std::string> &header,
                     const std::vector<std::vector<std::string>> &rows, bool continued)
    : columns_(header.size()), file_(path, continued ? "" : csv_text(header, rows), continued)
{
    // A new file already got its rows with the header through csv_text; only a continued one gets
    // them here.
    for (const std::vector<std::string> &fields : continued ? rows : std::vector<std::vector<std::string>>{}) {
        row(fields);
    }
}

void CsvWriter::row(const std::vector<std::string> &fields)
{
    if (fields.size() != columns_) {
        throw std::logic_error(fmt::format("{}: row of {} fields for {} columns", path(), fields.size(), columns_));
    }
    std::string line = join_fields(fields);
    line.pop_back();  // its line break, which the file adds
    file_.append(line);
}

void CsvWriter::rows(const std::vector<std::vector<std::string>> &rows)
{
    // Without this, pop_back below would act on an empty string, which is undefined.
    if (rows.empty()) {
        return;
    }
    std::string lines;
    for (const std::vector<std::string> &fields : rows) {
        // Checked while the text is still being built, so one row of the wrong width keeps the
        // whole batch out of the file.
        if (fields.size() != columns_) {
            throw std::logic_error(fmt::format("{}: row of {} fields for {} columns", path(), fields.size(), columns_));
        }
        lines += join_fields(fields);
    }
    lines.pop_back();  // the last line break, which the file adds
    file_.append(lines);
}

std::string csv_text(const std::vector<std::string> &header, const std::vector<std::vector<std::string>> &rows)
{
    std::string text = join_fields(header);
    for (const std::vector<std::string> &row : rows) {
        text += join_fields(row);
    }
    return text;
}

std::size_t CsvTable::column(const std::string &name) const
{
    // With a name twice in the header, the first one wins.
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name) {
            return i;
        }
    }
    throw InputError(file, 1, fmt::format("no column '{}' in the header", name));
}

double CsvTable::number(std::size_t row, std::size_t column) const
{
    // Both indexes must be in range; one from column() is, since read_rows lets through only rows
    // as wide as the header.
    const std::string &text = rows[row][column];
    // Plain decimals only, as this tool writes them: strtod would also take "0x1p-1", " 1.5" and "infinity".
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared too: "1-2"
    // passes the character test but stops after the 1. The character test turns away "inf" and
    // "nan", and 1e999 fails as out of range.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos || error != std::errc() ||
        end != text.data() + text.size() || !std::isfinite(value)) {
        throw InputError(file, lines[row], fmt::format("'{}' in column {} is not a number", text, header[column]));
    }
    return value;
}

std::int64_t CsvTable::integer(std::size_t row, std::size_t column) const
{
    const std::string &text = rows[row][column];
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12.5" stops at the point and is refused rather than cut to 12; a value beyond 64 bits sets
    // `error`.
    if (text.empty() || error != std::errc() || stop != text.data() + text.size()) {
        throw InputError(file, lines[row], fmt::format("'{}' in column {} is not a number", text, header[column]));
    }
    return value;
}

namespace {

// The rows of the file at `path` in turn: `table` gets the file's name and header, `take` each row and its line.
void read_rows(const std::string &path, CsvTable &table,
               const std::function<void(std::vector<std::string> &&fields, std::size_t line)> &take)
{
    std::ifstream in(path);
    if (!in) {
        throw InputError(path, 0, "cannot open the file");
    }
    table.file = path;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t first_line = number;
        // A UTF-8 byte-order mark, which spreadsheets put before the header, is not part of the first column's name.
        if (first_line == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);
        }
        bool open_quote = false;
        std::vector<std::string> fields = split_record(line, open_quote);
        while (open_quote) {
            if (!std::getline(in, line)) {
                throw InputError(path, first_line, "a quoted field is never closed");
            }
            ++number;
            // The unfinished field comes back off the list, so that split_record extends it
            // instead of starting another.
            std::string current = fields.back();
            fields.pop_back();
            fields = split_record(line, open_quote, std::move(fields), std::move(current));
        }
        if (first_line == 1) {
            table.header = std::move(fields);
            continue;
        }
        // Tested before the width, which a blank line, being one empty field, would fail under a
        // wider header.
        if (fields.size() == 1 && fields[0].empty()) {
            continue;  // a blank line
        }
        if (fields.size() != table.header.size()) {
            throw InputError(path, first_line,
                             fmt::format("{} fields where the header has {}", fields.size(), table.header.size()));
        }
        take(std::move(fields), first_line);
    }
    // A header without rows is accepted; only a file without a single line ends here.
    if (number == 0) {
        throw InputError(path, 0, "the file is empty");
    }
}

}  // namespace

CsvTable read_csv(const std::string &path)
{
    CsvTable table;
    read_rows(path, table, [&](std::vector<std::string> &&fields, std::size_t line) {
        table.rows.push_back(std::move(fields));
        table.lines.push_back(line);
    });
    return table;
}

CsvTable for_each_csv_row(const std::string &path, const std::function<void(const CsvTable &row)> &each)
{
    CsvTable table;
    table.rows.resize(1);
    table.lines.resize(1);
    read_rows(path, table, [&](std::vector<std::string> &&fields, std::size_t line) {
        // The one slot is overwritten by the next record, so `each` must copy what it wants to
        // keep.
        table.rows[0] = std::move(fields);
        table.lines[0] = line;
        each(table);
    });
    table.rows.clear();
    table.lines.clear();
    return table;
}

}  // namespace sweep
