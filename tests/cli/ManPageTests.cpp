// The manual pages against the programs: every option a program's --help
// lists (kmv210-cli's under each command's help too) is a tagged item of its
// page's OPTIONS section, with its short form, and the page documents no
// option the program no longer takes. The help is read from the built
// programs, so an option added to a table without its page fails here.
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct CProgramPage
{
    const char* pszName;    // also the page's name: doc/<name>.1
    const char* pszProgram; // the built program, or null when this build has none
    bool bCommands;         // a program with commands, each with its own --help
};

const CProgramPage kPrograms[] = {
#ifdef KMV210_APP_PATH
    {"kmv210", KMV210_APP_PATH, false},
#else
    {"kmv210", nullptr, false},
#endif
    {"kmv210-cli", KMV210_CLI_PATH, true},
    {"kmv210-camsim", KMV210_CAMSIM_PATH, false},
};

// A failed case names its program, not the parameter's bytes.
void PrintTo(const CProgramPage& page, std::ostream* os)
{
    *os << page.pszName;
}

// The long options and the short forms of some of them.
struct COptionNames
{
    std::set<std::string> longNames;
    std::set<std::string> shortNames;
};

std::string Help(const CProgramPage& page, const std::vector<std::string>& args)
{
    CCliRun run(args, -1, -1, page.pszProgram);
    EXPECT_TRUE(run.Started()) << page.pszProgram;
    EXPECT_EQ(run.Wait(), 0) << page.pszName << " " << args.front() << ": " << run.Err();
    return run.Out();
}

// The help's option entries: "  --name VALUE  text", "  -x, --name ...",
// "      --name ..." (the short-name column left empty), followed by lines
// indented further that carry on the text. A short form is either in the
// column or said in the text as "(also -x)".
void AddHelpOptions(const std::string& help, COptionNames& names)
{
    static const std::regex kEntry("^  (?:(-[A-Za-z0-9]), |    )?(--[a-z0-9][a-z0-9-]*)( .*)?$");
    static const std::regex kAlso("\\(also (-[A-Za-z0-9])\\)");
    std::string text; // the entry read so far
    auto finish = [&]
    {
        std::smatch m;
        if (std::regex_search(text, m, kAlso))
            names.shortNames.insert(m[1]);
        text.clear();
    };
    for (const std::string& line : Lines(help))
    {
        std::smatch m;
        if (std::regex_match(line, m, kEntry))
        {
            finish();
            names.longNames.insert(m[2]);
            if (m[1].matched)
                names.shortNames.insert(m[1]);
            text = line;
        }
        else if (!text.empty() && line.rfind("        ", 0) == 0)
            text += line;
        else
            finish();
    }
    finish();
}

// kmv210-cli's commands, as its general help lists them under "Commands:".
std::vector<std::string> HelpCommands(const std::string& help)
{
    static const std::regex kCommand("^  ([a-z][a-z-]*)( .*)?$");
    std::vector<std::string> commands;
    bool bIn = false;
    for (const std::string& line : Lines(help))
    {
        std::smatch m;
        if (line == "Commands:")
            bIn = true;
        else if (bIn && std::regex_match(line, m, kCommand))
            commands.push_back(m[1]);
        else if (bIn && line.empty())
            break;
    }
    return commands;
}

COptionNames ProgramOptions(const CProgramPage& page)
{
    COptionNames names;
    const std::string help = Help(page, {"--help"});
    AddHelpOptions(help, names);
    if (page.bCommands)
    {
        const std::vector<std::string> commands = HelpCommands(help);
        EXPECT_FALSE(commands.empty()) << "no commands found in:\n" << help;
        for (const std::string& command : commands)
            AddHelpOptions(Help(page, {command, "--help"}), names);
    }
    return names;
}

// The tags of the items (the line after each .TP) of the page's OPTIONS
// section and its subsections, as they read once the font changes and
// quotes are gone and "\-" is a dash.
std::vector<std::string> OptionTags(const std::string& page)
{
    std::ifstream in(std::string(KMV210_DOC_DIR) + "/" + page + ".1");
    EXPECT_TRUE(in) << page;
    static const std::regex kFont("\\\\f[BIRP]");
    std::vector<std::string> tags;
    bool bOptions = false, bTag = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind(".SH", 0) == 0)
            bOptions = line == ".SH OPTIONS";
        else if (line == ".TP")
            bTag = bOptions;
        else if (bTag)
        {
            bTag = false;
            std::string tag = std::regex_replace(line, kFont, "");
            for (size_t i = 0; (i = tag.find("\\-", i)) != std::string::npos;)
                tag.erase(i, 1);
            std::erase(tag, '"');
            tags.push_back(tag);
        }
    }
    return tags;
}

COptionNames PageOptions(const std::string& page)
{
    static const std::regex kLong("(^|[^a-z0-9-])(--[a-z0-9][a-z0-9-]*)");
    static const std::regex kShort("(^|[ ,])(-[A-Za-z0-9])(?=[ ,]|$)");
    COptionNames names;
    for (const std::string& tag : OptionTags(page))
    {
        for (std::sregex_iterator it(tag.begin(), tag.end(), kLong), end; it != end; ++it)
            names.longNames.insert((*it)[2]);
        for (std::sregex_iterator it(tag.begin(), tag.end(), kShort), end; it != end; ++it)
            names.shortNames.insert((*it)[2]);
    }
    return names;
}

std::string Missing(const std::set<std::string>& wanted, const std::set<std::string>& have)
{
    std::string missing;
    for (const std::string& name : wanted)
        if (!have.count(name))
            missing += " " + name;
    return missing;
}

class ManPage : public ::testing::TestWithParam<CProgramPage>
{
protected:
    void SetUp() override
    {
        if (!GetParam().pszProgram)
            GTEST_SKIP() << GetParam().pszName << " is not built (no Qt)";
        program = ProgramOptions(GetParam());
        documented = PageOptions(GetParam().pszName);
        // Every program takes these: without them the help was not read as
        // it is written, and without tags the page was not, and the
        // comparisons below would prove nothing.
        ASSERT_TRUE(program.longNames.count("--help") && program.longNames.count("--version"))
            << GetParam().pszName << " --help, found:" << Missing(program.longNames, {});
        ASSERT_TRUE(program.shortNames.count("-h") && program.shortNames.count("-V"))
            << GetParam().pszName << " --help, found:" << Missing(program.shortNames, {});
        ASSERT_FALSE(documented.longNames.empty())
            << "no options in the OPTIONS section of doc/" << GetParam().pszName << ".1";
    }

    COptionNames program;
    COptionNames documented;
};

TEST_P(ManPage, ListsEveryOptionTheHelpLists)
{
    EXPECT_EQ(Missing(program.longNames, documented.longNames), "")
        << "in the help of " << GetParam().pszName << " but not in doc/" << GetParam().pszName
        << ".1";
    EXPECT_EQ(Missing(program.shortNames, documented.shortNames), "")
        << "short forms in the help of " << GetParam().pszName << " but not in its page";
}

TEST_P(ManPage, ListsNoOptionTheProgramDoesNotTake)
{
    EXPECT_EQ(Missing(documented.longNames, program.longNames), "")
        << "in doc/" << GetParam().pszName << ".1 but not in the help of " << GetParam().pszName;
    EXPECT_EQ(Missing(documented.shortNames, program.shortNames), "")
        << "short forms in the page of " << GetParam().pszName << " but not in its help";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<CProgramPage>& info)
                         {
                             std::string name = info.param.pszName;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
} // namespace
