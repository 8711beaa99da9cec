// The files a sweep writes are refused when they cannot be written safely, and a write that fails leaves every
// file as it was: a path that is not a regular file (a pipe, a device node made here), a read-only file, two
// options naming one file, a full disk (a small tmpfs, where this test may mount one).
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::stand_in;
using sweep::test::write_file;

// What stands at the path before the sweep, made in the test's own folder.
enum class Target { fifo, device, read_only, folder };

struct UnwritableCase {
    std::string name;
    std::string option;  // --csv, --json, --markdown
    Target target;
    std::string said;  // in the message
};

void PrintTo(const UnwritableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnwritableTest : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableTest, IsRefusedAndLeftAsItWas)
{
    const UnwritableCase c = GetParam();
    const sweep::test::ScratchDir dir("unwritable-" + c.name);
    const fs::path path = dir / "out";
    switch (c.target) {
    case Target::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    case Target::device:
        // A character device like /dev/null (1, 3), made here: never the real /dev entry.
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            GTEST_SKIP() << "cannot make a device node here (mknod needs root): " << std::strerror(errno);
        }
        break;
    case Target::read_only:
        write_file(path, "kept\n");
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        break;
    case Target::folder:
        fs::create_directory(path);
        break;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    const sweep::test::Finished result = run_tool(
        {"run", "--sizes", "8", "--repeats", "1", "--loop", "10", c.option, path.string(), "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(path.string() + ": cannot write the file: " + c.said), std::string::npos)
        << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "") << "nothing is measured";

    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the path was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.target == Target::read_only) {
        EXPECT_EQ(read_file(path), "kept\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableTest,
    testing::Values(UnwritableCase{"json_fifo", "--json", Target::fifo, "it is not a regular file"},
                    UnwritableCase{"json_device", "--json", Target::device, "it is not a regular file"},
                    UnwritableCase{"json_read_only", "--json", Target::read_only, "it is read-only"},
                    UnwritableCase{"csv_device", "--csv", Target::device, "it is not a regular file"},
                    UnwritableCase{"csv_read_only", "--csv", Target::read_only, "it is read-only"},
                    UnwritableCase{"csv_folder", "--csv", Target::folder, "it is a folder"},
                    UnwritableCase{"markdown_fifo", "--markdown", Target::fifo, "it is not a regular file"},
                    UnwritableCase{"markdown_read_only", "--markdown", Target::read_only, "it is read-only"}),
    [](const auto &info) { return info.param.name; });

struct SamePathCase {
    std::string name;
    std::vector<std::string> options;  // two options, each followed by the file
    std::string said;
};

void PrintTo(const SamePathCase &c, std::ostream *os)
{
    *os << c.name;
}

class SamePathTest : public testing::TestWithParam<SamePathCase> {};

// The same file by two names (one through "./"), before anything is measured: the file keeps what it held.
TEST_P(SamePathTest, IsRefusedBeforeMeasuring)
{
    const SamePathCase c = GetParam();
    const sweep::test::ScratchDir dir("same-path-" + c.name);
    const fs::path file = dir / "out";
    write_file(file, "kept\n");
    std::vector<std::string> args = {"run", "--sizes", "8", "--repeats", "1", "--loop", "10"};
    args.insert(args.end(), {c.options[0], file.string(), c.options[1], (dir / "." / "out").string()});
    args.insert(args.end(), {"--", stand_in, "ok"});
    const sweep::test::Finished result = run_tool(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find(c.said + " name the same file"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_EQ(read_file(file), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Table, SamePathTest,
                         testing::Values(SamePathCase{"csv_json", {"--csv", "--json"}, "--csv and --json"},
                                         SamePathCase{"csv_markdown", {"--csv", "--markdown"}, "--csv and --markdown"},
                                         SamePathCase{
                                             "json_markdown", {"--json", "--markdown"}, "--json and --markdown"}),
                         [](const auto &info) { return info.param.name; });

// A small tmpfs, mounted for one test and unmounted after it.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path &where) : where_(where)
    {
        fs::create_directories(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
        why_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

    // Fills the disk with one file until a write fails.
    void fill() const
    {
        std::ofstream filler(where_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 1000 && filler; ++i) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
        }
    }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string why_;
};

struct FullDiskCase {
    std::string name;
    std::vector<std::string> files;  // options whose files lie on the full disk
};

void PrintTo(const FullDiskCase &c, std::ostream *os)
{
    *os << c.name;
}

class FullDiskTest : public testing::TestWithParam<FullDiskCase> {};

// Files that held an earlier sweep, on a disk that is now full: the sweep says it cannot write and exits 2 (no
// abort), each file keeps what it held, and no temporary file stays.
TEST_P(FullDiskTest, KeepsEveryFileAsItWas)
{
    const FullDiskCase c = GetParam();
    const sweep::test::ScratchDir dir("full-disk-" + c.name);
    const SmallDisk disk(dir / "disk");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why() << "); the full disk is not tested";
    }
    std::vector<std::string> args = {"run", "--sizes", "0-64", "--repeats", "2", "--loop", "10"};
    std::map<std::string, std::string> held;
    for (const std::string &option : c.files) {
        const std::string path = (dir / "disk" / ("old" + option.substr(2))).string();
        held[path] = "what an earlier sweep wrote to " + option + "\n";
        write_file(path, held[path]);
        args.insert(args.end(), {option, path});
    }
    disk.fill();
    args.insert(args.end(), {"--", stand_in, "ok"});
    const sweep::test::Finished result = run_tool(args);
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("cannot write the file: No space left on device"), std::string::npos)
        << result.stderr_text;
    for (const auto &[path, text] : held) {
        EXPECT_EQ(read_file(path), text) << path;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "disk"), fs::directory_iterator()),
              static_cast<long>(held.size() + 1))
        << "a temporary file stayed";
}

INSTANTIATE_TEST_SUITE_P(Table, FullDiskTest,
                         testing::Values(FullDiskCase{"csv", {"--csv"}}, FullDiskCase{"json", {"--json"}},
                                         FullDiskCase{"all", {"--csv", "--json", "--markdown"}}),
                         [](const auto &info) { return info.param.name; });

// /dev/full is no regular file: refused, with its reason, before anything is measured.
TEST(OutputFiles, DevFullIsRefusedWithAMessage)
{
    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--csv", "/dev/full", "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("/dev/full: cannot write the file: it is not a regular file"), std::string::npos)
        << result.stderr_text;
}

// A row that cannot be appended (the disk filled while the file was open) is cut off again: the file holds its
// rows before, whole.
TEST(OutputFiles, AFailedAppendLeavesTheRowsBefore)
{
    const sweep::test::ScratchDir dir("failed-append");
    const SmallDisk disk(dir / "disk");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why() << "); the full disk is not tested";
    }
    const std::string path = (dir / "disk" / "m.csv").string();
    sweep::CsvWriter writer(path, {"a", "b"});
    writer.row({"1", "2"});
    disk.fill();
    const std::string before = read_file(path);
    bool failed = false;
    for (int i = 0; i < 10000 && !failed; ++i) {  // the page the file has may take a few more rows
        try {
            writer.row({std::string(100, 'y'), "3"});
        } catch (const std::runtime_error &error) {
            failed = true;
            EXPECT_NE(std::string(error.what()).find("writing failed"), std::string::npos) << error.what();
        }
    }
    ASSERT_TRUE(failed);
    const sweep::CsvTable table = sweep::read_csv(path);
    for (const auto &row : table.rows) {
        EXPECT_EQ(row.size(), 2u);
    }
    EXPECT_EQ(read_file(path).back(), '\n');
}

}  // namespace
