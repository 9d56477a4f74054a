/*
 * ParseArgs walks the arguments once, matching each "--name", "--name=value", "-x" or "-xVALUE"
 * against the option specs. It records values under the long name and collects everything else as
 * operands, stopping at the first bad option with a message in `error`. ParseCount reads decimal
 * or 0x-prefixed hex numbers with overflow checks.
 */
#include "tools/vkt/options.h"

#include <cstdint>

namespace vurovi::vkt {

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const OptionSpec& spec : specs) {
        if (name == spec.longName) return &spec;
    }
    return nullptr;
}

// A zero shortName marks a long-only option and never matches.
const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
    for (const OptionSpec& spec : specs) {
        if (spec.shortName != 0 && spec.shortName == name) return &spec;
    }
    return nullptr;
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs* parsed, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than two characters, so it stays an operand. Options and operands
        // may be mixed freely until "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed->operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec;
        std::string value;
        bool hasValue = false;
        std::string shown;
        if (arg[1] == '-') {
            // The name starts at index 2, so its length is equals - 2; npos takes the rest. For
            // example, "--jobs=4" has '=' at 6, which gives name "jobs" and value "4".
            const size_t equals = arg.find('=');
            const std::string name =
                arg.substr(2, equals == std::string::npos ? equals : equals - 2);
            spec = FindLong(specs, name);
            shown = "--" + name;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                hasValue = true;
            }
        } else {
            // Short options are not bundled: "-rj4" is read as -r with value "j4", an error for a
            // flag.
            spec = FindShort(specs, arg[1]);
            shown = arg.substr(0, 2);
            if (arg.size() > 2) {
                value = arg.substr(2);
                hasValue = true;
            }
        }
        if (spec == nullptr) {
            *error = "unknown option " + shown;
            return false;
        }
        if (!spec->takesValue) {
            if (hasValue) {
                *error = "option " + shown + " takes no value";
                return false;
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = "option " + shown + " needs a value";
                return false;
            }
            // The next argument is taken as the value even when it starts with '-'.
            value = args[++i];
        }
        // Flags store an empty string. A repeated option replaces its earlier value.
        parsed->options[spec->longName] = value;
    }
    return true;
}

// No sign is accepted, and "0x" alone fails because it parses as decimal and stops at 'x'. On
// failure `value` is left unchanged. For example, "0x1F" gives 31.
bool ParseCount(const std::string& text, uint64_t* value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (text.size() == start) return false;
    const uint64_t base = hex ? 16 : 10;
    uint64_t result = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // result * base + digit stays within uint64 exactly when result <= (UINT64_MAX - digit) /
        // base, so the check rejects overflow before the multiplication happens.
        if (result > (UINT64_MAX - digit) / base) return false;
        result = result * base + digit;
    }
    *value = result;
    return true;
}

}  // namespace vurovi::vkt
