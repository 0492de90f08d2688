/*
 * Checks how command-line arguments become switches, and how the PIN is wiped from a writable
 * argument vector. A table of argument lists goes through ParseCommandLine, and each row fixes the
 * expected pin, start and the two splash and sample flags. The rows cover several cases: a '-' or
 * '/' mark in any case, a value joined to its name, after a colon or in the next argument, a
 * switch refused as a value, and an absolute path taken as a value. ScrubPinArgument is run on
 * copied, NUL-terminated buffers, so every byte the PIN held can be inspected afterwards.
 */
#include "tolvane/shell/CommandLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// One table row. what only describes the row, since the test names come from the row's index.
struct CommandLineCase {
    const char* what;
    QStringList arguments;
    const char* pin;
    const char* start;
    bool nosplash;
    bool nosample;
};

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, ReadsSwitches)
{
    const CommandLineCase& c = GetParam();
    // The flags are compared through != 0, so any nonzero value counts as set.
    const global::TCmdLineSwitches s = ParseCommandLine(c.arguments);
    EXPECT_EQ(s.pin, QString::fromUtf8(c.pin));
    EXPECT_EQ(s.start, QString::fromUtf8(c.start));
    EXPECT_EQ(s.nosplash != 0, c.nosplash);
    EXPECT_EQ(s.nosample != 0, c.nosample);
}

// Builds a QStringList from UTF-8 literals for the table rows.
QStringList Args(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* a : list)
        result.append(QString::fromUtf8(a));
    return result;
}

// The name generator uses "case" plus the index because gtest parameter names may hold only
// letters, digits and underscores, and the descriptions hold spaces and commas. In the row
// "-start", "-startX", "Y", the first argument named start is the one used. Its next argument is
// itself a switch, so start stays empty.
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTable,
    ::testing::Values(
        CommandLineCase{"none", {}, "", "", false, false},
        CommandLineCase{"flags, any case, either mark", Args({"/NoSplash", "-nosample"}), "", "", true, true},
        CommandLineCase{"a flag with more characters is no flag", Args({"-nosplashx", "nosample"}), "", "", false,
                        false},
        CommandLineCase{"value joined", Args({"-startReports"}), "", "Reports", false, false},
        CommandLineCase{"value after a colon", Args({"-start:Reports", "/pin:12345"}), "12345", "Reports", false,
                        false},
        CommandLineCase{"value in the next argument", Args({"-PIN", "12345", "-start", "Users"}), "12345", "Users",
                        false, false},
        CommandLineCase{"a switch is no value", Args({"-start", "/nosplash"}), "", "", true, false},
        CommandLineCase{"the first argument with the name counts", Args({"-start", "-startX", "Y"}), "", "", false,
                        false},
        CommandLineCase{"value missing at the end", Args({"-pin"}), "", "", false, false},
        CommandLineCase{"only one colon is dropped", Args({"-start::x"}), "", ":x", false, false},
        CommandLineCase{"an absolute path is a value, not a switch", Args({"-start", "/home/u/x", "/nosplash"}), "",
                        "/home/u/x", true, false},
        CommandLineCase{"a path after the colon", Args({"/start:/home/u/x"}), "", "/home/u/x", false, false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return "case" + std::to_string(info.index); });

TEST(CommandLine, OtherFlagsAreReadToo)
{
    const auto s = ParseCommandLine(Args({"-norecord", "/NODOWNLOAD", "-noswupgrade"}));
    EXPECT_TRUE(s.norecord && s.nodownload && s.noswupgrade);
    EXPECT_FALSE(s.nosplash || s.nosample);
}

// The PIN leaves the process's argument vector; the other arguments stay as they were.
TEST(CommandLine, ScrubsThePinFromTheArgumentVector)
{
    // argv is the process vector before the scrub and expected is what each element must read
    // afterwards.
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"tolvane", "-pin:12345", "-nosplash"}, {"tolvane", "-pin:", "-nosplash"}},
        {{"tolvane", "/PIN12345"}, {"tolvane", "/PIN"}},
        {{"tolvane", "-start", "Reports", "-pin", "54321"}, {"tolvane", "-start", "Reports", "-pin", ""}},
        {{"tolvane", "-pin", "-nosplash"}, {"tolvane", "-pin", "-nosplash"}},
        {{"tolvane", "-nosplash"}, {"tolvane", "-nosplash"}},
    };
    for (const Case& c : cases) {
        // Each argument is copied into its own writable buffer with a terminator, because
        // ScrubPinArgument writes into the strings in place. The pointers are taken in a second
        // loop, after storage stops growing.
        std::vector<std::vector<char>> storage;
        std::vector<char*> argv;
        for (const std::string& a : c.argv) {
            storage.emplace_back(a.begin(), a.end());
            storage.back().push_back('\0');
        }
        for (auto& s : storage)
            argv.push_back(s.data());
        ScrubPinArgument(int(argv.size()), argv.data());
        // Both PINs contain a 5, so a 5 found anywhere in a buffer, even past the new terminator,
        // means PIN bytes are left. For example, "-pin:12345" must read "-pin:" and its 11 bytes
        // must hold no 5. The expected strings hold no 5, so the memchr check must find none in
        // any buffer.
        for (size_t i = 0; i < argv.size(); ++i) {
            EXPECT_EQ(std::string(argv[i]), c.expected[i]) << c.argv[1];
            // nothing of the value is left behind the terminator either
            EXPECT_EQ(std::memchr(storage[i].data(), '5', storage[i].size()) != nullptr,
                      c.expected[i].find('5') != std::string::npos);
        }
    }
}

} // namespace
