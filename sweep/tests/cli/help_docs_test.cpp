// Each verb's --help and its docs page name the same options: every option the help lists is in the page's
// synopsis or options table, and every option there is one the help lists (a hidden old spelling in neither).
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

std::set<std::string> option_names_in(const std::string &text)
{
    std::set<std::string> names;
    static const std::regex name(R"((^|[^A-Za-z0-9-])(--[a-z][a-z-]*[a-z]|-[a-z])(?![A-Za-z0-9-]))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2].str());
    }
    return names;
}

// Each option of the help, with all its names ("-o,--output" is one option).
std::vector<std::set<std::string>> help_options(const std::string &help)
{
    std::vector<std::set<std::string>> options;
    std::istringstream in(help);
    bool in_options = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Options:", 0) == 0) {
            in_options = true;
            continue;
        }
        if (!in_options || line.rfind("  -", 0) != 0) {
            continue;
        }
        const std::string names = line.substr(2, line.find(' ', 2) - 2);
        std::set<std::string> option = option_names_in(names);
        if (option.count("--help") == 0) {
            options.push_back(option);
        }
    }
    return options;
}

// The options a docs page gives the verb: the synopsis lines that begin "latency-sweep VERB" and the first column of
// the options table, within the page's part from `heading` to the next heading of its level.
std::set<std::string> documented_options(const std::string &page, const std::string &verb, const std::string &heading)
{
    const std::size_t start = page.find("\n" + heading + "\n");
    EXPECT_NE(start, std::string::npos) << heading;
    const std::size_t end = page.find("\n## ", start + heading.size() + 1);
    std::istringstream in(page.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::set<std::string> names;
    std::string synopsis;
    for (std::string line; std::getline(in, line);) {
        const bool synopsis_line = line.rfind("latency-sweep " + verb, 0) == 0 ||
                                   (!synopsis.empty() && line.rfind("                ", 0) == 0);
        synopsis = synopsis_line ? line : "";
        if (synopsis_line) {
            const std::set<std::string> found = option_names_in(line);
            names.insert(found.begin(), found.end());
        } else if (line.rfind("| `-", 0) == 0) {
            const std::string first_column = line.substr(1, line.find(" | ", 1));
            const std::set<std::string> found = option_names_in(first_column);
            names.insert(found.begin(), found.end());
        }
    }
    names.erase("--");
    return names;
}

struct PageCase {
    std::string verb;
    std::string page;     // under docs/
    std::string heading;  // the part of the page about the verb's options
};

void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << c.verb;
}

class HelpAgainstDocs : public testing::TestWithParam<PageCase> {};

TEST_P(HelpAgainstDocs, NameTheSameOptions)
{
    const PageCase &c = GetParam();
    const sweep::test::Finished help = sweep::test::run_tool({c.verb, "--help"}, 30s);
    ASSERT_EQ(help.exit_code, 0) << help.stderr_text;
    const std::vector<std::set<std::string>> options = help_options(help.stdout_text);
    ASSERT_GE(options.size(), 3u) << help.stdout_text;
    const std::set<std::string> documented =
        documented_options(sweep::test::read_file(std::string(DOCS_DIR) + "/" + c.page), c.verb, c.heading);
    std::set<std::string> in_help;
    for (const std::set<std::string> &option : options) {
        in_help.insert(option.begin(), option.end());
        bool found = false;
        for (const std::string &name : option) {
            found = found || documented.count(name) > 0;
        }
        EXPECT_TRUE(found) << *option.rbegin() << " is in " << c.verb << " --help but not in docs/" << c.page;
    }
    for (const std::string &name : documented) {
        EXPECT_TRUE(in_help.count(name) > 0)
            << name << " is in docs/" << c.page << " but not in " << c.verb << " --help";
    }
}

INSTANTIATE_TEST_SUITE_P(Verbs, HelpAgainstDocs,
                         testing::Values(PageCase{"run", "sweep.md", "## run"}, PageCase{"plot", "sweep.md", "## plot"},
                                         PageCase{"compare", "sweep.md", "## compare"},
                                         PageCase{"matrix", "matrix.md", "## Options"},
                                         PageCase{"ab", "ab.md", "## Options"},
                                         PageCase{"steps", "steps.md", "## Options"}),
                         [](const testing::TestParamInfo<PageCase> &info) { return info.param.verb; });

}  // namespace
