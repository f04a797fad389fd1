// A text written into a manifest's JSON string: quotes and backslashes
// escaped, line breaks as \n.
#pragma once

#include <string>

inline std::string ManifestText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}
