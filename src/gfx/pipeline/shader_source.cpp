// A small tokenizer walks the text so that replacements touch identifiers only,
// never parts of longer names, comments or preprocessor lines other than #version.
#include "gfx/pipeline/shader_source.h"

#include <cctype>

namespace {

// The cast keeps bytes above 127 from reaching isalnum as negative values, which would be
// undefined behaviour.
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The line starting at i is a #version directive.
bool version_line(const std::string& s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || s[i] != '#') return false;
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // After the '#', i is at most s.size(), a position compare still accepts, so a lone '#' at the
    // end of the text simply answers false.
    return s.compare(i, 7, "version") == 0;
}

}  // namespace

std::string Shader_TranslateGLSL(const std::string& source, ShaderStage stage)
{
    const bool vertex = stage == ShaderStage::kVertex;
    std::string body;
    // gl_FragColor is the one word whose replacement is longer, by a single character, so 64 spare
    // bytes cover 64 uses without a reallocation.
    body.reserve(source.size() + 64);
    bool uses_frag_colour = false, uses_frag_data = false;
    size_t i = 0;
    bool line_start = true;
    while (i < source.size()) {
        // Only the text before the newline is dropped. The newline itself is copied on the next
        // pass, so the lines that follow keep their place in the body.
        if (line_start && version_line(source, i)) {
            while (i < source.size() && source[i] != '\n') ++i;
            continue;
        }
        const char c = source[i];
        line_start = false;
        if (c == '\n') {
            body += c;
            ++i;
            line_start = true;
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') body += source[i++];
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            // A block comment is copied in one piece, so a #version line inside it survives. An
            // unclosed comment runs to the end of the text.
            const size_t end = source.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? source.size() : end + 2;
            body.append(source, i, stop - i);
            i = stop;
            continue;
        }
        if (ident_char(c) && !std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < source.size() && ident_char(source[j])) ++j;
            const std::string word = source.substr(i, j - i);
            // Only the name is swapped: in gl_FragData[2] the "[2]" is copied by the later passes,
            // giving zk_FragData[2].
            if (word == "attribute" && vertex) body += "in";
            else if (word == "varying") body += vertex ? "out" : "in";
            else if (word == "texture2D") body += "texture";
            else if (word == "gl_FragColor" && !vertex) {
                body += kShaderFragmentOutput;
                uses_frag_colour = true;
            } else if (word == "gl_FragData" && !vertex) {
                body += kShaderFragmentOutputs;
                uses_frag_data = true;
            } else body += word;
            i = j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Numbers (1e5, 0x1F) are copied whole so their letters are not taken for words.
            while (i < source.size() && (ident_char(source[i]) || source[i] == '.')) body += source[i++];
            continue;
        }
        body += c;
        ++i;
    }
    std::string out = "#version 330 core\n";
    // Outputs must be declared ahead of their first use, yet whether they are used is known only
    // after the scan. The head is therefore built last, and a text that writes neither gets no
    // declaration.
    if (uses_frag_colour) out += std::string("out vec4 ") + kShaderFragmentOutput + ";\n";
    if (uses_frag_data)
        out += std::string("layout(location = 0) out vec4 ") + kShaderFragmentOutputs + "[" +
               std::to_string(kShaderFragmentOutputCount) + "];\n";
    out += body;
    return out;
}
