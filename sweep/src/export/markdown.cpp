/*
 * Builds Markdown text from plain strings and keeps one table's document in memory until it is
 * saved. Table cells and notes pass through markdown_cell, while code spans and fenced blocks
 * leave backslashes and pipes alone and rely on a delimiter longer than any backtick run inside.
 * MarkdownFile holds context, rows, notes and block separately; each save assembles them afresh
 * with text() and replaces the whole file, so setters may be called in any order and take effect
 * at the next save.
 */
#include "export/markdown.hpp"

#include "files/replace_file.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sweep {

std::string markdown_cell(const std::string &text)
{
    std::string cell;
    for (const char c : text) {
        if (c == '|' || c == '\\') {
            // Both escaped: left as it is, the backslash of a host c\|d would escape the one written before its
            // pipe, and the pipe would split the row.
            cell += '\\';
            cell += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // The cast above matters where char is signed: UTF-8 bytes from 0x80 up would be
            // negative there, count as below 0x20 and turn into spaces.
            cell += ' ';
        } else {
            cell += c;
        }
    }
    return cell;
}

std::string markdown_table(const std::vector<std::string> &header, const std::vector<bool> &right,
                           const std::vector<std::vector<std::string>> &rows)
{
    // The header fixes the number of columns: a shorter row is filled with empty cells, and cells
    // beyond the header are dropped.
    const auto line = [&](const std::vector<std::string> &cells) {
        std::string text = "|";
        for (std::size_t i = 0; i < header.size(); ++i) {
            text += ' ';
            text += markdown_cell(i < cells.size() ? cells[i] : std::string());
            text += " |";
        }
        return text + "\n";
    };
    std::string text = line(header);
    text += "|";
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Columns that `right` does not reach are left-aligned. For two columns and {true} the row
        // is "|---:|:---|".
        text += i < right.size() && right[i] ? "---:|" : ":---|";
    }
    text += "\n";
    for (const std::vector<std::string> &row : rows) {
        text += line(row);
    }
    return text;
}

std::string load_text(const nlohmann::json &machine)
{
    // The key must be checked before the lookup below, since operator[] on a const JSON object
    // requires it to exist.
    if (!machine.is_object() || !machine.contains("load_average_start")) {
        return "";
    }
    const nlohmann::json &load = machine["load_average_start"];
    if (!load.is_array() || load.empty() || !load[0].is_number()) {
        return "";
    }
    return fmt::format("load {:.2f} at the start", load[0].get<double>());
}

std::string markdown_context_line(const nlohmann::json &context)
{
    std::vector<std::string> parts;
    const auto add = [&](const std::string &text) {
        if (!text.empty()) {
            parts.push_back(text);
        }
    };
    // Gives "" for a missing key or a value that is not a string, which add then drops, so an
    // incomplete context only shortens the line.
    const auto text_at = [&](const nlohmann::json &where, const char *key) -> std::string {
        if (where.is_object() && where.contains(key) && where[key].is_string()) {
            return where[key].get<std::string>();
        }
        return "";
    };
    add(text_at(context, "tool_version"));
    add(text_at(context, "date"));
    if (const std::string host = text_at(context, "host"); !host.empty()) {
        add("host " + host);
    }
    std::string library = text_at(context, "mpi_library");
    // Without a line break find returns npos and substr keeps the whole text.
    library = library.substr(0, library.find('\n'));
    add(library);
    // The launcher's version only stands in when the library is unknown.
    if (library.empty()) {
        add(text_at(context, "launcher_version"));
    }
    if (context.contains("machine")) {
        const nlohmann::json &machine = context["machine"];
        std::string cpu = text_at(machine, "cpu_model");
        if (machine.contains("cpus") && machine["cpus"].is_number()) {
            // The comma appears only after a model: "16 CPUs" alone when the model is missing.
            cpu += fmt::format("{}{} CPUs", cpu.empty() ? "" : ", ", machine["cpus"].get<long long>());
        }
        add(cpu);
        if (const std::string kernel = text_at(machine, "kernel"); !kernel.empty()) {
            add("Linux " + kernel);
        }
    }
    if (context.contains("machine")) {
        add(load_text(context["machine"]));
    }
    if (context.contains("rank_cores") && context["rank_cores"].is_array() && !context["rank_cores"].empty()) {
        std::vector<std::string> cores;
        for (const nlohmann::json &core : context["rank_cores"]) {
            cores.push_back(core.dump());
        }
        add(fmt::format("ranks on cores {}", fmt::join(cores, ",")));
    }
    std::string line;
    for (const std::string &part : parts) {
        if (!line.empty()) {
            line += " · ";
        }
        // Parts are escaped one by one here because MarkdownFile writes its context as given.
        line += markdown_cell(part);
    }
    return line;
}

namespace {

std::size_t longest_backtick_run(const std::string &text)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        // Any other character resets the run: "a``b`" gives 2, not 3.
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

std::string markdown_code(const std::string &text)
{
    std::string plain;
    for (char c : text) {
        plain += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    // For "a`b" the longest run is 1, so the result is "``a`b``". The run is measured after
    // control characters became spaces, on the text actually written.
    const std::string fence(longest_backtick_run(plain) + 1, '`');
    // A backtick at an edge would merge with the fence. Markdown also strips one space from each
    // end when both have one, so text such as " x " needs the extra pair to keep its own. The test
    // for empty guards front() and back().
    const bool pad = !plain.empty() && (plain.front() == '`' || plain.back() == '`' || plain.front() == ' ');
    return fence + (pad ? " " : "") + plain + (pad ? " " : "") + fence;
}

std::string markdown_fenced_block(const std::vector<std::string> &lines)
{
    std::size_t longest = 0;
    for (const std::string &line : lines) {
        longest = std::max(longest, longest_backtick_run(line));
    }
    // Three backticks are the least Markdown accepts as a fence; a line holding three raises it to
    // four.
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    std::string text = fence + "\n";
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    return text + fence + "\n";
}

MarkdownFile::MarkdownFile(std::string path, std::vector<std::string> header, std::vector<bool> right)
    : path_(std::move(path)), header_(std::move(header)), right_(std::move(right))
{
    // Uses the member, as the parameter has been moved from. Checking here reports a bad path
    // before any rows are collected.
    check_writable(path_);
}

std::string MarkdownFile::text() const
{
    std::string text;
    if (!context_.empty()) {
        text += context_ + "\n\n";
    }
    std::vector<std::vector<std::string>> rows;
    // The map yields rows by ascending key, whatever order they were set in; gaps between keys
    // leave no empty rows.
    for (const auto &[key, row] : rows_) {
        rows.push_back(row);
    }
    text += markdown_table(header_, right_, rows);
    if (!notes_.empty()) {
        // The blank line ends the table; otherwise the first note would be read as another row.
        text += "\n";
        for (const std::string &note : notes_) {
            // Escaping also turns a line break inside a note into a space, so each note stays on
            // one line; an empty note gives a blank line, which callers use to separate
            // paragraphs.
            text += markdown_cell(note) + "\n";
        }
    }
    if (!block_.empty()) {
        text += '\n';
        text += markdown_fenced_block(block_);
    }
    return text;
}

void MarkdownFile::save() const
{
    replace_file(path_, text());
}

}  // namespace sweep
