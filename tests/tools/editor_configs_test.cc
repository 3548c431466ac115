// The node builder set-ups shipped for map editors: each file parses in the
// brace-and-semicolon format its editor reads, holds the entries and keys
// the editor looks for, and every command line it makes builds a map.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/run_program.h"
#include "common/wad_builder.h"

namespace {

// One entry: `name = value;`, `type name = value;`, `name;` or a block
// `name { ... }`. Names and values may be quoted strings.
struct ConfigNode {
  std::string type;
  std::string name;
  std::optional<std::string> value;
  std::vector<ConfigNode> children;
  int line = 0;

  const ConfigNode* Child(const std::string& wanted) const {
    for (const ConfigNode& child : children) {
      if (child.type.empty() && child.name == wanted) return &child;
    }
    return nullptr;
  }
  std::string Value(const std::string& key) const {
    const ConfigNode* child = Child(key);
    return child != nullptr && child->value ? *child->value : "";
  }
};

struct Token {
  std::string text;
  bool quoted = false;
  int line = 0;
};

// Splits the text into words, quoted strings and the characters = ; { } ,
// with // and /* */ comments dropped. Returns an error text, or "".
std::string Tokenize(const std::string& text, std::vector<Token>* tokens) {
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) return "line " + std::to_string(line) + ": comment not closed";
      for (size_t j = i; j < end; ++j) line += text[j] == '\n';
      i = end + 2;
    } else if (c == '"') {
      Token token{"", true, line};
      for (++i;; ++i) {
        if (i >= text.size() || text[i] == '\n') return "line " + std::to_string(line) + ": string not closed";
        if (text[i] == '"') break;
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        token.text += text[i];
      }
      ++i;
      tokens->push_back(token);
    } else if (std::string("=;{},").find(c) != std::string::npos) {
      tokens->push_back({std::string(1, c), false, line});
      ++i;
    } else {
      Token token{"", false, line};
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
             std::string("=;{},\"/").find(text[i]) == std::string::npos) {
        token.text += text[i++];
      }
      if (token.text.empty()) return "line " + std::to_string(line) + ": unexpected '" + std::string(1, c) + "'";
      tokens->push_back(token);
    }
  }
  return "";
}

class ConfigParser {
 public:
  explicit ConfigParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // The entries up to the end of the text (depth 0) or the closing brace.
  std::string ParseEntries(std::vector<ConfigNode>* entries, int depth) {
    while (true) {
      if (at_ == tokens_.size()) return depth == 0 ? "" : "end of file inside a block";
      const Token& first = tokens_[at_];
      if (!first.quoted && first.text == "}") {
        if (depth == 0) return Where(first) + "'}' without a block";
        ++at_;
        return "";
      }
      ConfigNode node;
      std::string error = ParseEntry(&node, depth);
      if (!error.empty()) return error;
      for (const ConfigNode& other : *entries) {
        if (other.type.empty() && node.type.empty() && other.name == node.name) {
          return Where(first) + "'" + node.name + "' given twice";
        }
      }
      entries->push_back(std::move(node));
    }
  }

 private:
  static std::string Where(const Token& token) { return "line " + std::to_string(token.line) + ": "; }
  bool IsPunctuation(size_t at) const {
    return at < tokens_.size() && !tokens_[at].quoted && tokens_[at].text.size() == 1 &&
           std::string("=;{},").find(tokens_[at].text) != std::string::npos;
  }
  bool Is(size_t at, const char* text) const {
    return at < tokens_.size() && !tokens_[at].quoted && tokens_[at].text == text;
  }

  std::string ParseEntry(ConfigNode* node, int depth) {
    const Token& first = tokens_[at_];
    if (IsPunctuation(at_)) return Where(first) + "unexpected '" + first.text + "'";
    node->line = first.line;
    node->name = first.text;
    ++at_;
    // A second word before '=' makes the first one a type: option "-vp" = "...".
    if (at_ < tokens_.size() && !IsPunctuation(at_) && Is(at_ + 1, "=")) {
      node->type = node->name;
      node->name = tokens_[at_++].text;
    }
    if (Is(at_, ";")) {
      ++at_;
      return "";
    }
    if (Is(at_, "{")) {
      ++at_;
      return ParseEntries(&node->children, depth + 1);
    }
    if (!Is(at_, "=")) return Where(first) + "'" + node->name + "' needs '=', '{' or ';'";
    ++at_;
    if (at_ == tokens_.size() || IsPunctuation(at_)) return Where(first) + "'" + node->name + "' has no value";
    node->value = tokens_[at_++].text;
    if (!Is(at_, ";")) return Where(first) + "'" + node->name + "' is not ended by ';'";
    ++at_;
    return "";
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
};

// The entries of a whole file, or an error text.
std::string ParseConfig(const std::string& text, std::vector<ConfigNode>* entries) {
  std::vector<Token> tokens;
  std::string error = Tokenize(text, &tokens);
  if (!error.empty()) return error;
  return ConfigParser(std::move(tokens)).ParseEntries(entries, 0);
}

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(KELNOR_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<ConfigNode> ParseShipped(const std::string& path) {
  std::vector<ConfigNode> entries;
  const std::string text = ReadSource(path);
  EXPECT_FALSE(text.empty()) << path;
  const std::string error = ParseConfig(text, &entries);
  EXPECT_EQ(error, "") << path;
  return entries;
}

const ConfigNode* TopBlock(const std::vector<ConfigNode>& entries, const std::string& name) {
  for (const ConfigNode& entry : entries) {
    if (entry.name == name && !entry.value) return &entry;
  }
  return nullptr;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::set<std::string> Keys(const ConfigNode& block) {
  std::set<std::string> keys;
  for (const ConfigNode& child : block.children) keys.insert(child.type.empty() ? child.name : child.type);
  return keys;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs the builder as the editor would, on the example archive copied to
// `input`; the arguments are the words of the command line.
void ExpectBuilds(const std::vector<std::string>& args, const std::string& output, const std::string& what) {
  const ProgramResult run = RunKelnorBinary(args);
  EXPECT_EQ(run.status, 0) << what << ": " << run.out << run.err;
  EXPECT_TRUE(FileExists(output)) << what;
  // The spinner stays out of the editor's log.
  EXPECT_EQ(run.err.find('\b'), std::string::npos) << what;
}

std::string CopyExample(const std::string& name) {
  return WriteTempFile(ReadFileBytes(std::string(KELNOR_SOURCE_DIR) + "/examples/example.wad"), name);
}

TEST(EditorConfigs, ParserRejectsTypos) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a { b = 1; }", ""},
      {"a { b = \"x\\\"y\"; /* c = 2; */ } // d", ""},
      {"a { option \"-vp\" = \"text\"; flag; }", ""},
      {"a { b = 1 }", "line 1: 'b' is not ended by ';'"},
      {"a { b = 1;", "end of file inside a block"},
      {"a { b = 1; } }", "line 1: '}' without a block"},
      {"a {\n b = \"x;\n}", "line 2: string not closed"},
      {"a { b 1; }", "line 1: 'b' needs '=', '{' or ';'"},
      {"a { b = ; }", "line 1: 'b' has no value"},
      {"a { b = 1; b = 2; }", "line 1: 'b' given twice"},
      {"a { = 1; }", "line 1: unexpected '='"},
      {"/* a { b = 1; }", "line 1: comment not closed"},
  };
  for (const auto& c : cases) {
    std::vector<ConfigNode> entries;
    EXPECT_EQ(ParseConfig(c.text, &entries), c.error) << c.text;
  }
  std::vector<ConfigNode> entries;
  ASSERT_EQ(ParseConfig("a { option \"-vp\" = \"Fewer \\\"overflows\\\"\"; }", &entries), "");
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].children.size(), 1u);
  EXPECT_EQ(entries[0].children[0].type, "option");
  EXPECT_EQ(entries[0].children[0].name, "-vp");
  EXPECT_EQ(entries[0].children[0].value, "Fewer \"overflows\"");
}

TEST(EditorConfigs, DoomBuilderSetUpsBuildWithTheirParameters) {
  // The Windows set-up and the Linux one, which differ in the program's name.
  for (const auto& [file, program] : {std::pair{"editors/doombuilder/kelnor.cfg", "kelnor.exe"},
                                      std::pair{"editors/doombuilder/linux/kelnor.cfg", "kelnor"}}) {
    SCOPED_TRACE(file);
    const std::vector<ConfigNode> entries = ParseShipped(file);
    const ConfigNode* compilers = TopBlock(entries, "compilers");
    const ConfigNode* nodebuilders = TopBlock(entries, "nodebuilders");
    ASSERT_NE(compilers, nullptr);
    ASSERT_NE(nodebuilders, nullptr);
    EXPECT_EQ(entries.size(), 2u);
    const ConfigNode* kelnor = compilers->Child("kelnor");
    ASSERT_NE(kelnor, nullptr);
    EXPECT_EQ(Keys(*kelnor), (std::set<std::string>{"interface", "program"}));
    EXPECT_EQ(kelnor->Value("interface"), "NodesCompiler");
    EXPECT_EQ(kelnor->Value("program"), program);

    std::set<std::string> titles, parameter_sets;
    for (const ConfigNode& setup : nodebuilders->children) {
      SCOPED_TRACE(setup.name);
      EXPECT_EQ(Keys(setup), (std::set<std::string>{"title", "compiler", "parameters"}));
      EXPECT_NE(compilers->Child(setup.Value("compiler")), nullptr) << setup.Value("compiler");
      EXPECT_TRUE(titles.insert(setup.Value("title")).second) << "title given twice";
      const std::string parameters = setup.Value("parameters");
      parameter_sets.insert(parameters);
      EXPECT_EQ(Count(parameters, "%FI"), 1u) << parameters;
      EXPECT_EQ(Count(parameters, "%FO"), 1u) << parameters;
      const std::string input = CopyExample("in.wad");
      const std::string output = input.substr(0, input.rfind('/')) + "/out.wad";
      std::vector<std::string> args;
      for (std::string word : Words(parameters)) {
        if (word == "%FI") word = input;
        if (word == "%FO") word = output;
        args.push_back(word);
      }
      EXPECT_EQ(args.at(0), "-noprog");
      ExpectBuilds(args, output, parameters);
    }
    // Saving, vanilla and the quick test build.
    EXPECT_EQ(nodebuilders->children.size(), 3u);
    EXPECT_EQ(parameter_sets, (std::set<std::string>{"-noprog %FI -o %FO", "-noprog -vp %FI -o %FO"}));
  }
}

TEST(EditorConfigs, SladeEntryBuildsInPlaceWithEachOption) {
  const std::vector<ConfigNode> entries = ParseShipped("editors/slade/nodebuilders.cfg");
  ASSERT_EQ(entries.size(), 1u);
  const ConfigNode* nodebuilders = TopBlock(entries, "nodebuilders");
  ASSERT_NE(nodebuilders, nullptr);
  ASSERT_EQ(nodebuilders->children.size(), 1u);
  const ConfigNode& kelnor = nodebuilders->children[0];
  EXPECT_EQ(kelnor.name, "kelnor");
  EXPECT_EQ(Keys(kelnor), (std::set<std::string>{"name", "command", "executable", "option"}));
  EXPECT_EQ(kelnor.Value("name"), "KELNOR");
  EXPECT_EQ(kelnor.Value("executable"), "kelnor");
  const std::string command = kelnor.Value("command");
  EXPECT_EQ(Count(command, "$o"), 1u) << command;
  EXPECT_EQ(Count(command, "$f"), 2u) << command;  // read and rebuilt in place

  std::vector<std::string> options = {""};  // none ticked
  for (const ConfigNode& child : kelnor.children) {
    if (child.type == "option") {
      EXPECT_FALSE(child.value.value_or("").empty()) << child.name;
      options.push_back(child.name);
    }
  }
  EXPECT_EQ(options, (std::vector<std::string>{"", "-vp", "-vpwarn", "-vpmark", "-noreject"}));
  const std::vector<uint8_t> example = ReadFileBytes(std::string(KELNOR_SOURCE_DIR) + "/examples/example.wad");
  for (const std::string& option : options) {
    // The command with $f as given (read and rebuilt in place), and with its
    // second $f naming another file: both must write the same bytes.
    const std::string map = CopyExample("sladetemp.wad");
    const std::string copy = CopyExample("copy.wad");
    const std::string rebuilt = copy.substr(0, copy.rfind('/')) + "/rebuilt.wad";
    std::vector<std::string> args, elsewhere;
    for (const std::string& word : Words(command)) {
      if (word == "$o") {
        if (!option.empty()) args.push_back(option);
        if (!option.empty()) elsewhere.push_back(option);
      } else if (word == "$f") {
        args.push_back(map);
        elsewhere.push_back(std::count(elsewhere.begin(), elsewhere.end(), copy) == 0 ? copy : rebuilt);
      } else {
        args.push_back(word);
        elsewhere.push_back(word);
      }
    }
    const std::string what = "option '" + option + "'";
    ExpectBuilds(args, map, what);
    ExpectBuilds(elsewhere, rebuilt, what);
    EXPECT_EQ(ReadFileBytes(map), ReadFileBytes(rebuilt)) << what;
    EXPECT_NE(ReadFileBytes(map), example) << what;
  }
}

}  // namespace
