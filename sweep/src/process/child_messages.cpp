// The words of a child's messages: why it stopped (ProcessResult::why, how_it_ended), the message of a child that
// failed, and an argument vector as one readable line.
#include "process/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace sweep {

namespace {

// "8 MiB", "4 kiB", "100 bytes": a bound as a message gives it.
std::string format_bytes(std::size_t bytes)
{
    // A unit is used only when it divides exactly, so nothing is rounded: 1536 stays "1536 bytes",
    // and 1 MiB plus 1 kiB becomes "1025 kiB".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) {
        return fmt::format("{} MiB", bytes / (1024 * 1024));
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return fmt::format("{} kiB", bytes / 1024);
    }
    return fmt::format("{} bytes", bytes);
}

// "  NAME:\n" and each line of `output` indented, blank lines at its ends left out; "" when nothing is left.
std::string indented_block(const std::string &name, std::string output)
{
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    // Only line ends are cut, not spaces, so the first line keeps its own indentation.
    output.erase(0, std::min(output.find_first_not_of("\r\n"), output.size()));
    if (output.empty()) {
        return "";
    }
    std::string text = "  " + name + ":\n";
    // Blank lines between others are kept; they come out as the indentation alone.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        text += "    " + line + "\n";
    }
    return text;
}

}  // namespace

// Gives the reason as a phrase that stands alone, as after the colon in failure_message;
// how_it_ended gives the same endings as a predicate. A new ending needs its words in both.
std::string ProcessResult::why() const
{
    switch (ending) {
    case ProcessEnding::exited:
        return fmt::format("exited with status {}", exit_code);
    case ProcessEnding::killed_by_signal:
        // For a killed child `exit_code` holds 128 plus the signal, as shells report it: 137 is
        // signal 9.
        return fmt::format("killed by signal {}", exit_code - 128);
    case ProcessEnding::not_started:
        return error;
    case ProcessEnding::timed_out:
        return fmt::format("no end after {:.1f} s; the job was stopped",
                           std::chrono::duration<double>(timeout).count());
    case ProcessEnding::interrupted:
        return "interrupted";
    case ProcessEnding::stopped_after_output:
        return fmt::format("its output was complete but it did not end within {:.1f} s; it was stopped",
                           std::chrono::duration<double>(grace_after_output).count());
    case ProcessEnding::flooded:
        return fmt::format("it wrote more than {} of output; it was stopped", format_bytes(flood_limit));
    }
    // Reached only with a value that no case names. The switch has no default, so a compiler can
    // warn about an ending left out.
    return "unknown";
}

// Each text continues a sentence whose subject the caller supplies, such as "the job" before "was
// interrupted".
std::string ProcessResult::how_it_ended() const
{
    switch (ending) {
    case ProcessEnding::exited:
        return fmt::format("exited with status {}", exit_code);
    case ProcessEnding::killed_by_signal:
        return fmt::format("was killed by signal {}", exit_code - 128);
    case ProcessEnding::not_started:
        return "could not start: " + error;
    case ProcessEnding::timed_out:
        return fmt::format("had no end after {:.1f} s and was stopped", std::chrono::duration<double>(timeout).count());
    case ProcessEnding::interrupted:
        return "was interrupted";
    case ProcessEnding::stopped_after_output:
        return fmt::format("did not end within {:.1f} s of its complete output and was stopped",
                           std::chrono::duration<double>(grace_after_output).count());
    case ProcessEnding::flooded:
        return fmt::format("wrote more than {} of output and was stopped", format_bytes(flood_limit));
    }
    return "ended for a reason unknown";
}

std::string failure_message(const std::string &subject, const std::string &reason, const std::string &command,
                            const std::string &stderr_text, const std::string &stdout_text)
{
    std::string text = fmt::format("{}: {}\n  command: {}\n", subject, reason, command);
    text += indented_block("standard output", stdout_text);
    // An empty standard output is left out without a word, but an empty standard error is stated,
    // so the reader knows the child gave no explanation there.
    const std::string error = indented_block("standard error", stderr_text);
    return text + (error.empty() ? "  standard error: (empty)\n" : error);
}

// Quotes words the way a POSIX shell reads them, so the line can be pasted and yields the same
// arguments.
std::string join_command(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &word : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        // The list names the characters that need no quotes; anything else, such as a space, `*`
        // or `$`, gets the word quoted. An empty word counts as not plain, since it would vanish
        // from the line, and is written as ''.
        const bool plain =
            !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                    "0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            line += word;
        } else {
            line += '\'';
            for (char c : word) {
                // A single quote cannot stand inside single quotes, so the quoting is closed, an
                // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
                line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            line += '\'';
        }
    }
    return line;
}

}  // namespace sweep
