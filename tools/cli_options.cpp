/*
 * Turns a subcommand's words into positionals and options by a table of rules, and converts option
 * texts into numbers. ParseArguments fills an Arguments, which the lookups then search. The number
 * parsers stand apart from it, share ParseInteger for syntax and range, and write their results
 * only on success.
 */
#include "cli_options.h"

#include <cerrno>
#include <cstdlib>

const std::vector<std::string>* Arguments::Find(const std::string& name) const {
  // Searching from the back lets a repeated option override its earlier uses.
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->name == name) return &it->values;
  return nullptr;
}

std::string Arguments::Value(const std::string& name, const std::string& fallback) const {
  const std::vector<std::string>* values = Find(name);
  return values != nullptr && !values->empty() ? values->front() : fallback;
}

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules, Arguments& parsed,
                    std::string& error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      parsed.help = true;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') {
      parsed.positionals.push_back(word);
      continue;
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& candidate : rules)
      if (word == candidate.name) rule = &candidate;
    if (rule == nullptr) {
      error = "unknown option " + word;
      return false;
    }
    // The remaining words must cover the rule's count: a lone --offset that needs 1 value gives 0
    // + 1 >= 1 and fails. Values are then taken unexamined, so one may begin with a dash.
    if (i + rule->valueCount >= words.size()) {
      error = word + " needs " + std::to_string(rule->valueCount) + (rule->valueCount == 1 ? " value" : " values");
      return false;
    }
    GivenOption given{word, {}};
    for (int k = 0; k < rule->valueCount; ++k) given.values.push_back(words[++i]);
    parsed.options.push_back(given);
  }
  return true;
}

namespace {

bool ParseInteger(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol tells overflow through errno: a 32-bit long clamps 2147483648 to 2147483647, which
  // ParseCount's range would accept.
  errno = 0;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool SplitPair(const std::string& text, char separator, std::string& first, std::string& second) {
  size_t at = text.find(separator);
  if (at == std::string::npos) return false;
  first = text.substr(0, at);
  second = text.substr(at + 1);
  return true;
}

}  // namespace

bool ParsePoint(const std::string& text, int& x, int& y) {
  std::string first, second;
  long a, b;
  if (!SplitPair(text, ',', first, second)) return false;
  if (!ParseInteger(first, -1000000, 1000000, a) || !ParseInteger(second, -1000000, 1000000, b)) return false;
  x = static_cast<int>(a), y = static_cast<int>(b);
  return true;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  std::string first, second;
  long a, b;
  if (!SplitPair(text, 'x', first, second)) return false;
  if (!ParseInteger(first, 1, MostScreenSide, a) || !ParseInteger(second, 1, MostScreenSide, b)) return false;
  // The side limits keep the product at 1073741824 or less, which fits a 32-bit long; 10000x10000
  // passes them but fails here.
  if (a * b > MostScreenPixels) return false;
  width = static_cast<int>(a), height = static_cast<int>(b);
  return true;
}

bool ParseCount(const std::string& text, long& value) { return ParseInteger(text, 0, 0x7FFFFFFF, value); }
