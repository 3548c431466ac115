// The manual pages as a reader gets them: they render without a warning, the
// builder's page has an entry with its default for every option the program
// takes, and the pages and the changelog carry the version of the program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "common/wad_builder.h"
#include "version.h"

namespace {

const char* const kPages[] = {"kelnor", "kelnor-check"};

std::string PagePath(const std::string& page) { return BinaryDirectory() + "/man/" + page + ".1"; }

// Plain text without hyphenation, so that every word can be found whole.
ProgramResult Render(const std::string& page, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"groff", "-man", "-Tascii", "-P-cbou", "-rHY=0"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(PagePath(page));
  return RunProgram("/usr/bin/env", args);
}

std::string CollapseBlanks(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

// The entries of the OPTIONS section, up to the section `next`: each starts
// at a line whose tag is at the section's indent and begins with a hyphen, and
// runs to the next one.
std::vector<std::string> OptionEntries(const std::string& rendered, const std::string& next) {
  const size_t start = rendered.find("\nOPTIONS\n");
  const size_t end = rendered.find("\n" + next + "\n");
  if (start == std::string::npos || end == std::string::npos) return {};
  std::vector<std::string> entries;
  std::string section = rendered.substr(start, end - start);
  const std::regex tag("\n {7}-");
  for (std::sregex_iterator it(section.begin(), section.end(), tag), last; it != last; ++it)
    entries.push_back(section.substr(it->position() + 8));
  for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i].resize(entries[i].size() - entries[i + 1].size() - 8);
  for (std::string& entry : entries) entry = CollapseBlanks(entry);
  return entries;
}

// The entry whose tag names the option: "-vpwarn, -warnvp ..." names both.
const std::string* FindEntry(const std::vector<std::string>& entries, const std::string& option) {
  const std::regex named("^(-[a-z]+, )*" + option + "([ ,]|$)");
  for (const std::string& entry : entries)
    if (std::regex_search(entry, named)) return &entry;
  return nullptr;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Manual, PagesRenderWithoutWarnings) {
  for (const char* page : kPages) {
    ASSERT_TRUE(FileExists(PagePath(page))) << PagePath(page);
    const ProgramResult checked = Render(page, {"-ww", "-z"});
    EXPECT_EQ(checked.status, 0) << page << ": " << checked.err;
    EXPECT_EQ(checked.err, "") << page;
    const ProgramResult rendered = Render(page);
    EXPECT_NE(rendered.out.find("\nEXIT STATUS\n"), std::string::npos) << page;
  }
}

TEST(Manual, BuilderPageHasAnEntryWithItsDefaultForEveryOption) {
  // The options are those of the program's own usage text, and those it
  // takes without listing them there.
  const ProgramResult usage = RunKelnorBinary({});
  ASSERT_EQ(usage.status, 1);
  std::vector<std::string> options = {"-o", "-warnvp", "-markvp"};
  const std::regex listed("\n  (-[a-z]+) ");
  for (std::sregex_iterator it(usage.out.begin(), usage.out.end(), listed), last; it != last; ++it)
    options.push_back((*it)[1]);
  ASSERT_GE(options.size(), 10u) << usage.out;

  const std::vector<std::string> entries = OptionEntries(Render("kelnor").out, "VISPLANE ANALYSIS");
  for (const std::string& option : options) {
    const std::string* entry = FindEntry(entries, option);
    ASSERT_NE(entry, nullptr) << option;
    EXPECT_NE(entry->find("Default: "), std::string::npos) << *entry;
  }

  // The numeric defaults as the program itself states them: the threshold
  // in the usage text, the factor on a run over an archive without maps.
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", {}), "in.wad");
  const ProgramResult run = RunKelnorBinary({"-noprog", input, "-o", input});
  std::smatch factor, threshold;
  ASSERT_TRUE(std::regex_search(usage.out, threshold, std::regex("\\(default ([0-9]+)\\)"))) << usage.out;
  ASSERT_TRUE(std::regex_search(run.out, factor, std::regex("tunable factor of ([0-9]+)"))) << run.out;
  EXPECT_NE(FindEntry(entries, "-factor")->find("Default: " + factor[1].str() + "."), std::string::npos);
  EXPECT_NE(FindEntry(entries, "-thold")->find("Default: " + threshold[1].str() + ","), std::string::npos);
}

// The checker's options are those its --help lists, each at its own indent.
TEST(Manual, CheckerPageHasAnEntryForEveryOption) {
  const ProgramResult help = RunCheckBinary({"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> options;
  const std::regex listed("\n +(--[a-z-]*) ");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), listed), last; it != last; ++it)
    options.push_back((*it)[1]);
  ASSERT_GE(options.size(), 10u) << help.out;
  const std::vector<std::string> entries = OptionEntries(Render("kelnor-check").out, "OUTPUT");
  for (const std::string& option : options) EXPECT_NE(FindEntry(entries, option), nullptr) << option;
}

TEST(Manual, PagesAndChangelogCarryTheProgramVersion) {
  for (const char* page : kPages) {
    const std::string rendered = Render(page).out;
    const std::string last_line = CollapseBlanks(rendered.substr(rendered.rfind("\n\n")));
    EXPECT_EQ(last_line.rfind(" KELNOR " KELNOR_VERSION " ", 0), 0u) << page << ":" << last_line;
  }
  // The newest entry of the changelog is the version being built.
  const std::string changelog = ReadFile(std::string(KELNOR_SOURCE_DIR) + "/CHANGELOG.md");
  std::smatch newest;
  ASSERT_TRUE(std::regex_search(changelog, newest, std::regex("\n## ([^ \n]+)"))) << changelog;
  EXPECT_EQ(newest[1].str(), KELNOR_VERSION);
}

}  // namespace
