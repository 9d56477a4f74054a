// Command-line options of the subcommands: GNU style, options and operands in any order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vurovi::vkt {

struct OptionSpec {
    char shortName;        // 0: none
    const char* longName;  // the key the value is found under
    bool takesValue;
};

struct ParsedArgs {
    std::map<std::string, std::string> options;  // by long name; flags map to ""
    std::vector<std::string> operands;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    const std::string& Value(const std::string& name) const { return options.at(name); }
};

// Accepts "-o VALUE", "-oVALUE", "--name VALUE", "--name=VALUE", flags, and "--" to end the
// options; "-" alone is an operand. A later option replaces an earlier one of the same name.
// Returns false with a message on an unknown option or a missing value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs* parsed, std::string* error);

// A byte count or offset: decimal, or hexadecimal after "0x". False for anything else.
bool ParseCount(const std::string& text, uint64_t* value);

}  // namespace vurovi::vkt
