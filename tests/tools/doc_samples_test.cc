// The samples of program output that the README and the manual pages show
// are what the programs print today. Each sample is found in its document by
// the start of one of its lines and compared with a real run of the command
// the text describes, so a change that moves a count or rewords a message
// fails here until the text is mended.
//
// A sample may leave things out: a line "..." stands for one or more lines of
// the run, and "..." inside a line for a part of it. The manual pages break
// long lines to fit the page; a line that starts with two spaces continues the
// one before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "common/wad_builder.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourcePath(const std::string& name) { return std::string(KELNOR_SOURCE_DIR) + "/" + name; }

Lines SplitLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The README's code blocks between ``` fences; a fence indented inside a
// list indents its lines as much.
std::vector<Lines> MarkdownBlocks(const std::string& text) {
  std::vector<Lines> blocks;
  bool inside = false;
  size_t indent = 0;
  for (const std::string& line : SplitLines(text)) {
    const size_t first = line.find_first_not_of(' ');
    const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
    if (fence) {
      inside = !inside;
      indent = first;
      if (inside) blocks.emplace_back();
    } else if (inside) {
      blocks.back().push_back(line.size() >= indent ? line.substr(indent) : std::string());
    }
  }
  return blocks;
}

// A line of a manual page's source as the reader sees it: the escapes that
// the pages use turned into their characters, font changes dropped.
std::string Unescape(const std::string& line) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\-", "-"}, {"\\&", ""},  {"\\(dq", "\""}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\fI", ""},
      {"\\fB", ""}, {"\\fR", ""}, {"\\fP", ""},    {"\\ ", " "},    {"\\e", "\\"}};
  std::string out;
  for (size_t i = 0; i < line.size();) {
    bool replaced = false;
    for (const auto& [escape, text] : kEscapes) {
      if (line.compare(i, escape.size(), escape) == 0) {
        out += text;
        i += escape.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += line[i++];
  }
  return out;
}

// A manual page's unfilled blocks (.nf to .fi), with broken lines joined.
std::vector<Lines> ManBlocks(const std::string& text) {
  std::vector<Lines> blocks;
  bool inside = false;
  for (const std::string& line : SplitLines(text)) {
    if (line == ".nf") {
      inside = true;
      blocks.emplace_back();
    } else if (line == ".fi") {
      inside = false;
    } else if (inside && line.rfind("  ", 0) == 0 && !blocks.back().empty()) {
      blocks.back().back().append(" ").append(Unescape(line.substr(2)));
    } else if (inside) {
      blocks.back().push_back(Unescape(line));
    }
  }
  return blocks;
}

std::vector<Lines> DocumentBlocks(const std::string& document) {
  const std::string text = ReadText(SourcePath(document));
  EXPECT_FALSE(text.empty()) << document;
  return document == "README.md" ? MarkdownBlocks(text) : ManBlocks(text);
}

// The one block of the document with a line that starts with `start`.
Lines FindSample(const std::string& document, const std::string& start) {
  std::vector<Lines> found;
  for (const Lines& block : DocumentBlocks(document)) {
    for (const std::string& line : block) {
      if (line.rfind(start, 0) == 0) {
        found.push_back(block);
        break;
      }
    }
  }
  EXPECT_EQ(found.size(), 1u) << document << ": blocks with a line starting \"" << start << "\"";
  return found.empty() ? Lines() : found[0];
}

// The parts of a sample line between its elisions: runs of exactly three
// dots (a longer run, as in "Creating Segs ..........", is the text itself).
Lines ElidedParts(const std::string& line) {
  Lines parts(1);
  for (size_t i = 0; i < line.size();) {
    size_t run = 0;
    while (i + run < line.size() && line[i + run] == '.') ++run;
    if (run == 3) {
      parts.emplace_back();
    } else if (run > 0) {
      parts.back().append(run, '.');
    } else {
      parts.back() += line[i];
      run = 1;
    }
    i += run;
  }
  return parts;
}

bool LineMatches(const std::string& sample, const std::string& real) {
  const Lines parts = ElidedParts(sample);
  if (parts.size() == 1) return sample == real;
  if (real.compare(0, parts.front().size(), parts.front()) != 0) return false;
  size_t at = parts.front().size();
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    at = real.find(parts[i], at);
    if (at == std::string::npos) return false;
    at += parts[i].size();
  }
  const std::string& last = parts.back();
  return real.size() >= at + last.size() && real.compare(real.size() - last.size(), last.size(), last) == 0;
}

// Whether sample[s..] matches real[r..] up to the sample's end, a line "..."
// taking one or more lines of the run.
bool MatchesFrom(const Lines& sample, size_t s, const Lines& real, size_t r) {
  if (s == sample.size()) return true;
  if (sample[s] == "...") {
    for (size_t next = r + 1; next <= real.size(); ++next)
      if (MatchesFrom(sample, s + 1, real, next)) return true;
    return false;
  }
  return r < real.size() && LineMatches(sample[s], real[r]) && MatchesFrom(sample, s + 1, real, r + 1);
}

std::string Show(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  |" + line + "|\n";
  return text;
}

// How a sample stands to the run's output.
enum class Relation {
  kWhole,    // it is the whole output
  kExcerpt,  // it is a run of consecutive lines of the output
  kLines,    // each of its lines is a line of the output, in any order
};

struct Sample {
  std::string document;
  std::string start;  // the start of one of its lines
  Relation relation;
};

void ExpectSample(const Sample& sample, const std::string& output) {
  SCOPED_TRACE(sample.document + ": the sample with \"" + sample.start + "\"");
  const Lines lines = FindSample(sample.document, sample.start);
  if (lines.empty()) return;
  const Lines real = SplitLines(output);
  bool holds = false;
  switch (sample.relation) {
    case Relation::kWhole:
      holds = MatchesFrom(lines, 0, real, 0) && lines.size() == real.size();
      break;
    case Relation::kExcerpt:
      for (size_t r = 0; r < real.size() && !holds; ++r) holds = MatchesFrom(lines, 0, real, r);
      break;
    case Relation::kLines:
      holds = true;
      for (const std::string& line : lines) {
        bool found = false;
        for (const std::string& candidate : real) found = found || LineMatches(line, candidate);
        EXPECT_TRUE(found) << "not printed: |" << line << "|";
        holds = holds && found;
      }
      break;
  }
  EXPECT_TRUE(holds) << "the sample:\n" << Show(lines) << "the run:\n" << Show(real);
}

// freedoom2.wad's maps of those names, with what the engine model looks up:
// the texture lists and the flats.
std::string FreedoomMaps(const std::vector<std::string>& maps, const std::string& name) {
  std::vector<LumpSpec> lumps;
  bool in_map = false, in_flats = false;
  for (const LumpSpec& lump : ReadWadLumps(ReadFileBytes(kFreedoom2))) {
    if (lump.first.size() == 5 && lump.first.rfind("MAP", 0) == 0)
      in_map = std::find(maps.begin(), maps.end(), lump.first) != maps.end();
    if (lump.first == "F_START") in_flats = true;
    if (in_map || in_flats || lump.first == "TEXTURE1" || lump.first == "TEXTURE2") lumps.push_back(lump);
    if (lump.first == "F_END") in_flats = false;
  }
  return WriteTempFile(BuildWadBytes("PWAD", lumps), name);
}

ProgramResult Ended(const ProgramResult& result, int status) {
  EXPECT_EQ(result.status, status) << result.out << result.err;
  return result;
}

// The example archive of the source tree, built as the builder's page shows
// it and checked as the README shows it.
TEST(DocumentSamples, ExampleArchive) {
  const std::string dir = MakeTempDir();
  const std::vector<uint8_t> example = ReadFileBytes(SourcePath("examples/example.wad"));
  ASSERT_FALSE(example.empty());
  std::ofstream(dir + "/example.wad", std::ios::binary)
      .write(reinterpret_cast<const char*>(example.data()), static_cast<std::streamsize>(example.size()));
  const ProgramResult build = Ended(RunKelnorBinary({"-noprog", "example.wad", "-o", "built.wad"}, dir), 0);
  ExpectSample({"man/kelnor.1.in", "Opened PWAD file : example.wad.", Relation::kExcerpt}, build.out);
  ExpectSample({"README.md", "MAP01: ok (segs 588,", Relation::kWhole},
               Ended(RunCheckBinary({dir + "/built.wad"}), 0).out);
}

// A message that a document quotes in its running text, as the document's
// source spells it (the manual pages escape their hyphens), is a line of the
// run's output, or with `part` a part of one. The text may break the
// quotation at a space; the quotation marks of the source, if any, are not
// part of the message.
void ExpectQuoted(const std::string& document, const std::string& quoted, const std::string& output,
                  bool part = false) {
  static const std::regex kBlanks("\\s+");
  const std::string text = std::regex_replace(ReadText(SourcePath(document)), kBlanks, " ");
  EXPECT_NE(text.find(quoted), std::string::npos) << document << " does not quote: " << quoted;
  // The message is what stands between the quotation marks, if any.
  std::string line = Unescape(quoted);
  if (line.size() >= 2 && (line.front() == '`' || line.front() == '"') && line.back() == line.front())
    line = line.substr(1, line.size() - 2);
  const Lines lines = SplitLines(output);
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(),
                  [&](const std::string& real) { return part ? real.find(line) != std::string::npos : real == line; }))
      << document << ": not printed: |" << line << "|\nthe run:\n"
      << Show(lines);
}

// The mistakes on the command line that the builder's page quotes, the lines
// of -vp, of dropped GL nodes and of a kept REJECT of the wrong size, and the
// checker's lines for a map it does not judge and for names it cannot check.
TEST(DocumentSamples, QuotedMessages) {
  struct Mistake {
    std::vector<std::string> args;
    std::string page, readme;  // how each quotes the line
  };
  const std::vector<Mistake> mistakes = {
      {{"-VP", "a.wad"}, "\\(lqUnknown option \\-VP\\(rq", "`Unknown option -VP`"},
      {{"-factor", "abc", "a.wad"},
       "\\(lqOption \\-factor needs a whole number, not abc\\(rq",
       "`Option -factor needs a whole number, not abc`"},
      {{"a.wad", "-o"}, "\\(lqOption \\-o needs a value\\(rq", "`Option -o needs a value`"},
      {{"a.wad", "b.wad", "c.wad"}, "\\(lqUnexpected argument c.wad\\(rq", "`Unexpected argument c.wad`"},
  };
  for (const Mistake& mistake : mistakes) {
    const std::string out = Ended(RunKelnorBinary(mistake.args), 1).out;
    ExpectQuoted("man/kelnor.1.in", mistake.page, out);
    ExpectQuoted("README.md", mistake.readme, out);
  }

  const std::string example = SourcePath("examples/example.wad");
  const std::string dir = MakeTempDir();
  ExpectQuoted("man/kelnor.1.in", "Taking special measures to reduce the chances of visplane overflow",
               Ended(RunKelnorBinary({"-noprog", "-vp", example, "-o", dir + "/vp.wad"}), 0).out);

  // The example's maps with GL nodes after the first, as an editor leaves them.
  std::vector<LumpSpec> lumps = ReadWadLumps(ReadFileBytes(example));
  const auto second =
      std::find_if(lumps.begin(), lumps.end(), [](const LumpSpec& lump) { return lump.first == "MAP02"; });
  ASSERT_NE(second, lumps.end());
  lumps.insert(second, {{"GL_MAP01", {}}, {"GL_VERT", {'g', 'N', 'd', '2'}}});
  const std::string gl = WriteTempFile(BuildWadBytes("PWAD", lumps), "gl.wad");
  ExpectQuoted("README.md", "`GL nodes of MAP01 no longer match its new nodes; they are dropped`",
               Ended(RunKelnorBinary({"-noprog", gl, "-o", dir + "/gl.wad"}), 0).out);
  // And with a REJECT of 3 bytes for the first map's 48 sectors, kept.
  lumps = ReadWadLumps(ReadFileBytes(example));
  lumps.insert(std::find_if(lumps.begin(), lumps.end(), [](const LumpSpec& lump) { return lump.first == "MAP02"; }),
               {"REJECT", {0, 0, 0}});
  const std::string reject = WriteTempFile(BuildWadBytes("PWAD", lumps), "reject.wad");
  ExpectQuoted("README.md", "`Warning: REJECT of MAP01 has 3 bytes where its 48 sectors need 288; it is kept as it is`",
               Ended(RunKelnorBinary({"-noprog", "-noreject", reject, "-o", dir + "/reject.wad"}), 0).out);

  ExpectQuoted("README.md", "`texture and flat names not checked (no TEXTURE1 or F_START; see --iwad)`",
               Ended(RunCheckBinary({"--vanilla", "--grid", "128", dir + "/vp.wad", "MAP01"}), 0).out, true);

  const std::string udmf =
      WriteTempFile(BuildWadBytes("PWAD", {{"MAP01", {}}, {"TEXTMAP", {'x'}}, {"ENDMAP", {}}}), "udmf.wad");
  ExpectQuoted("README.md", "`MAP01: skipped: it is in the UDMF format (TEXTMAP), which kelnor-check does not judge`",
               Ended(RunCheckBinary({udmf}), 0).out);
}

// The lines of maps past the limits of the original format: a map whose tree
// needs extended nodes, and one past the original engine's 32,768 vertices.
TEST(DocumentSamples, FormatLimitLines) {
  const std::string dir = MakeTempDir();
  Ended(RunProgram(BinaryDirectory() + "/kelnor-mapgen", {"--lines", "65536", "-o", dir + "/large.wad"}), 0);
  ExpectSample({"README.md", "Map MAP01 does not fit", Relation::kLines},
               Ended(RunKelnorBinary({"-noprog", dir + "/large.wad", "-o", dir + "/built.wad"}), 0).out);
  const std::string vertices = SourcePath("tests/data/hostile/vertices-past-32767.wad");
  ExpectSample({"README.md", "Warning: Map MAP01 has ", Relation::kLines},
               Ended(RunKelnorBinary({"-noprog", vertices, "-o", dir + "/vertices.wad"}), 0).out);
}

// The visplane report of MAP09 and the suppression of MAP02's warnings, as
// the builder prints them for those maps of freedoom2.wad.
TEST(DocumentSamples, VisplaneReport) {
  if (!FileExists(kFreedoom2)) GTEST_SKIP() << kFreedoom2 << " is missing";
  const std::string input = FreedoomMaps({"MAP02", "MAP09"}, "maps.wad");
  const std::string report = Ended(RunKelnorBinary({"-noprog", "-vpwarn", input, "-o", input + ".built"}), 0).out;
  for (const char* document : {"README.md", "man/kelnor.1.in"})
    ExpectSample({document, "Warning: VPOF (130) near linedef  295,", Relation::kExcerpt}, report);
  ExpectSample({"man/kelnor.1.in", "Further visplane overflow warnings suppressed", Relation::kExcerpt}, report);
}

// The checker's reports on freedoom2.wad as shipped and as KELNOR builds it,
// and the builder's line for a map built before. Release builds only: the
// scans are heavy under the sanitizers, and the text is the same.
TEST(DocumentSamples, FreedoomReports) {
#ifdef KELNOR_SANITIZED
  GTEST_SKIP() << "real-map samples are checked in the Release build";
#endif
  if (!FileExists(kFreedoom2)) GTEST_SKIP() << kFreedoom2 << " is missing";
  const std::string dir = MakeTempDir();
  const ProgramResult build = Ended(RunKelnorBinary({"-noprog", kFreedoom2, "-o", dir + "/built.wad"}), 0);
  ExpectSample({"README.md", "Loaded 1008 vertices", Relation::kExcerpt}, build.out);
  ExpectQuoted("man/kelnor.1.in", "\"Loaded 1008 vertices, but 163 were unused\"", build.out);

  ExpectSample({"man/kelnor-check.1.in", "MAP01: ok (segs 1839,", Relation::kWhole},
               Ended(RunCheckBinary({"--strict", dir + "/built.wad", "MAP01", "MAP09"}), 0).out);
  ExpectSample({"man/kelnor-check.1.in", "MAP01: FAULT: visible: linedef 9 crosses", Relation::kWhole},
               Ended(RunCheckBinary({kFreedoom2, "MAP01"}), 1).out);

  const std::string scan = Ended(RunCheckBinary({"--vanilla", kFreedoom2, "MAP11", "MAP13", "MAP17"}), 1).out;
  for (const char* document : {"README.md", "man/kelnor-check.1.in"}) {
    ExpectSample({document, "MAP11: vanilla: OVERFLOW:", Relation::kLines}, scan);
    ExpectSample({document, "MAP11: vanilla: worst view", Relation::kLines}, scan);
  }

  // The dump's row and the README's picture, both of MAP12 as shipped.
  const std::string dump = dir + "/views.tsv";
  Ended(RunCheckBinary({"--vanilla", "--dump", dump, "--png", dir, kFreedoom2, "MAP12"}), 1);
  ExpectSample({"README.md", "map\tx\ty\t", Relation::kLines}, ReadText(dump));
  const std::string picture = "docs/vanilla-heat-map-freedoom2-map12.png";
  EXPECT_TRUE(ReadFileBytes(dir + "/MAP12.png") == ReadFileBytes(SourcePath(picture)))
      << picture << " is not what kelnor-check --vanilla --png DIR freedoom2.wad MAP12 draws today";
}

// The log of kelnor -vanilla on freedoom2.wad's MAP05 and MAP11. Release
// builds only: each map's trees are searched and scanned.
TEST(DocumentSamples, VanillaBuildReport) {
#ifdef KELNOR_SANITIZED
  GTEST_SKIP() << "whole-map searches run in the Release build";
#endif
  if (!FileExists(kFreedoom2)) GTEST_SKIP() << kFreedoom2 << " is missing";
  const std::string input = FreedoomMaps({"MAP05", "MAP11"}, "maps.wad");
  const std::string log = Ended(RunKelnorBinary({"-noprog", "-vanilla", input, "-o", input + ".built"}), 0).out;
  ExpectSample({"README.md", "Vanilla: MAP05: vanilla: ok", Relation::kLines}, log);
  ExpectSample({"man/kelnor.1.in", "Vanilla: MAP11: vanilla: ok", Relation::kLines}, log);
}

}  // namespace
