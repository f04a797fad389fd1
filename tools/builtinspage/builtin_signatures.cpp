#include "builtin_signatures.h"

#include <sstream>

std::vector<BuiltinSignature> BuiltinSignatures_Parse(const std::string& text, std::vector<std::string>* faults)
{
    std::vector<BuiltinSignature> out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) {
            faults->push_back("line " + std::to_string(number) + ": not three tab-separated fields");
            continue;
        }
        BuiltinSignature s{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        if (s.name.empty() || s.answer.empty()) {
            faults->push_back("line " + std::to_string(number) + ": a name and an answer are needed");
            continue;
        }
        out.push_back(std::move(s));
    }
    return out;
}

void BuiltinSignature_Counts(const std::string& text, int* least, int* largest)
{
    *least = 0;
    *largest = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(at, comma - at);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        if (item == "...") {
            *largest = -1;
        } else if (!item.empty()) {
            if (item.front() != '[') ++*least;
            if (*largest >= 0) ++*largest;
        }
        at = comma + 1;
    }
}
