// An option's letters are written in five places beside the parser: both help texts (usage line
// and help lines), the man page (synopsis and options) and the README's usage line. Each place
// must name exactly the options the parser takes, sub-letters included, so that a letter added to
// the parser and left out of one text, or kept in a text after the parser dropped it, shows here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "front/diagnostic.h"
#include "front/messages.h"
#include "front/options.h"

namespace {

// Option letter -> the letters that may follow it in the same argument ("/b" -> "s", "/t" -> "snbo").
using OptionLetters = std::map<char, std::set<char>>;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

// What the parser takes, found by trying every argument "/" and one to three letters. An argument
// is taken unless the parser calls that very argument invalid: "/t" alone, "/fc" or "/d" with a
// bad date are the parser's own, refused for what follows. "/h ." comes first, for the options
// that need a hive ("/m"); the value after the argument is one any option's value check accepts
// or refuses by its own message.
OptionLetters parserOptions() {
  OptionLetters found;
  auto taken = [](const std::string& letters) {
    const std::u16string arg = u"/" + std::u16string(letters.begin(), letters.end());
    OptionSet options;
    Diagnostic error;
    if (parseArguments({u"/h", u".", arg, u"HKLM"}, options, error)) return true;
    return !(error.id == MessageId::ParameterInvalid && error.prefix == arg);
  };
  std::vector<std::string> candidates;
  for (char a = 'a'; a <= 'z'; ++a) {
    candidates.emplace_back(1, a);
    for (char b = 'a'; b <= 'z'; ++b) {
      candidates.push_back({a, b});
      for (char c = 'a'; c <= 'z'; ++c) candidates.push_back({a, b, c});
    }
  }
  for (const std::string& letters : candidates) {
    if (!taken(letters)) continue;
    std::set<char>& more = found[letters[0]];
    more.insert(letters.begin() + 1, letters.end());
  }
  return found;
}

// The option tokens of a text: "/" at the start or after a space, "[" or "|", then a letter, then
// letters and brackets ("/b[s]", "/tsnbo", "/f[knd[cesa]]"). "date/time" is no option.
void addTokens(std::string_view text, OptionLetters& out) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '/' || !isLetter(text[i + 1])) continue;
    if (i > 0 && text[i - 1] != ' ' && text[i - 1] != '[' && text[i - 1] != '|') continue;
    std::set<char>& more = out[text[i + 1]];
    for (i += 2; i < text.size() && (isLetter(text[i]) || text[i] == '[' || text[i] == ']'); ++i) {
      if (isLetter(text[i])) more.insert(text[i]);
    }
  }
}

std::string describe(const OptionLetters& options) {
  std::string text;
  for (const auto& [letter, more] : options) {
    if (!text.empty()) text += ' ';
    text += '/';
    text += letter;
    if (!more.empty()) text += '[' + std::string(more.begin(), more.end()) + ']';
  }
  return text;
}

std::string utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '?';  // only the ASCII option letters matter here
    }
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readSource(const char* relative) {
  std::ifstream in(std::filesystem::path(KESTRUN_SOURCE_DIR) / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

OptionLetters usageLine(const std::vector<std::string>& lines) {
  OptionLetters options;
  for (const std::string& line : lines) {
    if (line.starts_with("kestrun [")) addTokens(line, options);
  }
  return options;
}

// "        /t Search data type" names an option; the deeper lines below it name its letters, as
// "s:string, n:numeric" or "s Include direct subkey names" (Japanese lists join with "、", which is
// not ASCII and reads as "?").
OptionLetters helpLines(const std::vector<std::string>& lines) {
  OptionLetters options;
  std::set<char>* current = nullptr;
  for (const std::string& line : lines) {
    if (line.size() > 10 && line.starts_with("        /") && isLetter(line[9]) && line[10] == ' ') {
      current = &options[line[9]];
    } else if (current != nullptr && line.starts_with("           ")) {
      const std::string_view text = std::string_view(line).substr(11);
      for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const bool starts = i == 0 || text.substr(i - 1, 1) == " " || text[i - 1] == '?';
        const bool single = isLetter(text[i]) && (text[i + 1] == ':' || (i == 0 && text[i + 1] == ' '));
        if (starts && single) current->insert(text[i]);
      }
    }
  }
  return options;
}

// A man page line as shown: the macro's arguments (quoted ones may hold spaces) joined, the
// alternating macros' without spaces, ".OP" in brackets; fonts and escapes dropped.
std::string shown(const std::string& line) {
  std::vector<std::string> args{""};
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!args.back().empty()) args.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      if (line[i + 1] == 'f') {
        i += 2;  // a font
      } else {
        if (line[i + 1] == '-') args.back() += '-';
        ++i;  // "\%" and the like show nothing
      }
    } else {
      args.back() += c;
    }
  }
  if (!line.starts_with(".")) {
    std::string text = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) text += ' ' + args[i];
    return text;
  }
  const std::string macro = args[0];
  const bool alternating = macro == ".BR" || macro == ".RB" || macro == ".BI" || macro == ".IB" ||
                           macro == ".IR" || macro == ".RI";
  std::string text;
  for (std::size_t i = 1; i < args.size(); ++i) text += (i == 1 || alternating ? "" : " ") + args[i];
  return macro == ".OP" ? "[" + text + "]" : text;
}

// The first synopsis (the others are "/?", "/ver" and the long options) and the tags of the
// options section.
void manPage(OptionLetters& synopsis, OptionLetters& tags) {
  const std::vector<std::string> lines = linesOf(readSource("doc/kestrun.1.in"));
  std::string section;
  bool inFirstSynopsis = false;
  bool synopsisSeen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".SH ")) section = line.substr(4);
    if (section == "SYNOPSIS") {
      if (line.starts_with(".SY")) inFirstSynopsis = !synopsisSeen;
      if (line.starts_with(".YS")) {
        inFirstSynopsis = false;
        synopsisSeen = true;
      }
      if (inFirstSynopsis) addTokens(shown(line), synopsis);
    } else if (section == "OPTIONS" && line == ".TP" && i + 1 < lines.size()) {
      const std::string tag = shown(lines[i + 1]);
      if (tag != "/ver") addTokens(tag, tags);  // read by the run alone, as its only argument
    }
  }
}

}  // namespace

TEST(OptionTexts, EveryPlaceNamesExactlyTheOptionsTheParserTakes) {
  const std::string parser = describe(parserOptions());
  const std::vector<std::string> english = linesOf(utf8(messageText(MessageId::Usage, UiLanguage::English)));
  const std::vector<std::string> japanese = linesOf(utf8(messageText(MessageId::Usage, UiLanguage::Japanese)));
  OptionLetters synopsis;
  OptionLetters tags;
  manPage(synopsis, tags);
  const struct {
    const char* place;
    OptionLetters options;
  } places[] = {
      {"English usage line", usageLine(english)},
      {"English help lines", helpLines(english)},
      {"Japanese usage line", usageLine(japanese)},
      {"Japanese help lines", helpLines(japanese)},
      {"man page synopsis", synopsis},
      {"man page options", tags},
      {"README usage line", usageLine(linesOf(readSource("README.md")))},
  };
  for (const auto& [place, options] : places) EXPECT_EQ(describe(options), parser) << place;
}
