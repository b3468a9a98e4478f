// Command-line arguments of one subcommand: positionals, options that take
// a fixed number of values, and flags. Options may come anywhere.
#pragma once
#include <string>
#include <vector>

struct OptionRule {
  const char* name;  // e.g. "--at", "-o"
  int valueCount;    // 0 for a flag
};

struct GivenOption {
  std::string name;
  std::vector<std::string> values;
};

struct Arguments {
  std::vector<std::string> positionals;
  std::vector<GivenOption> options;  // in the order given
  bool help = false;                 // --help or -h

  // The values of the last occurrence of the option, or null.
  const std::vector<std::string>* Find(const std::string& name) const;
  bool Has(const std::string& name) const { return Find(name) != nullptr; }
  // The option's single value, or `fallback` when it is absent.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
};

// False with a message when an option is unknown or lacks values.
bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules, Arguments& parsed,
                    std::string& error);

// "X,Y" as two signed integers.
bool ParsePoint(const std::string& text, int& x, int& y);
// The largest screen: 64 megapixels, measured as the most that a 32-bit
// process holds together with the decoded picture and the PNG encoding of
// a screen of noise (8192 x 8192 was drawn and saved, 10000 x 10000 was
// not).
constexpr long MostScreenSide = 32768;
constexpr long MostScreenPixels = 67108864;
// "WxH" as two integers from 1 to MostScreenSide with W x H at most
// MostScreenPixels.
bool ParseSize(const std::string& text, int& width, int& height);
// A whole decimal number from 0 to 2^31 - 1.
bool ParseCount(const std::string& text, long& value);
