// Includes are one level deep: an included file cannot include again, so a
// manifest can never pull itself in.
#include "manifest_load.h"

#include <cctype>
#include <fstream>
#include <json-c/json.h>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "input_files.h"

namespace {

// `label` names the file in messages (empty for the manifest itself, whose
// path the caller reports).
json_object* ReadJsonFile(const std::string& path, const std::string& label)
{
    std::vector<uint8_t> bytes;
    if (std::string error = ReadInputFile(path, bytes); !error.empty()) throw std::runtime_error(error);
    json_object* root = Manifest_Parse(std::string(bytes.begin(), bytes.end()), label);
    if (!json_object_is_type(root, json_type_object)) {
        // The tree is a bare pointer that nothing else releases, so it has to go before the throw.
        json_object_put(root);
        throw std::runtime_error("manifest: " + (label.empty() ? "" : label + ": ") + "the manifest must be a JSON object");
    }
    return root;
}

// Adds the entries of `part` to the arrays of `root`. Both trees share the entries afterwards, and
// the caller still releases `part`.
void AppendArrays(json_object* root, json_object* part, const std::string& part_path)
{
    json_object_object_foreach(part, key, value)
    {
        // A null is refused here as well, although a null in the manifest itself counts as a
        // missing list below.
        if (!json_object_is_type(value, json_type_array))
            throw std::runtime_error(part_path + ": \"" + key + "\" must be an array in an included file");
        json_object* target = nullptr;
        if (!json_object_object_get_ex(root, key, &target) || json_object_is_type(target, json_type_null)) {
            target = json_object_new_array();
            // The root owns the new array from here on, and a null that stood under the key is
            // replaced.
            json_object_object_add(root, key, target);
        } else if (!json_object_is_type(target, json_type_array)) {
            throw std::runtime_error(part_path + ": \"" + key + "\" is not an array in the manifest");
        }
        const size_t n = json_object_array_length(value);
        // json_object_array_add takes over a reference, while the getter only lends one. Without
        // json_object_get the root would be left with freed entries once `part` is released.
        for (size_t i = 0; i < n; ++i)
            json_object_array_add(target, json_object_get(json_object_array_get_idx(value, i)));
    }
}

// "line L, column C" of a byte of the text, both from 1; the column counts
// characters, not the bytes of their UTF-8 forms.
std::string TextPosition(const std::string& text, size_t at)
{
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') ++line, column = 1;
        else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// "a/b/m.json" gives "a/b", "m.json" gives "." and "/m.json" gives "/", where cutting at the slash
// would leave an empty path.
std::string Manifest_BaseDir(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

json_object* Manifest_Parse(const std::string& text, const std::string& label)
{
    const std::string where = "manifest: " + (label.empty() ? "" : label + ": ");
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) throw std::runtime_error(where + "out of memory");
    json_object* root = json_tokener_parse_ex(tokener, text.c_str(), int(text.size()));
    // Status and end position live in the tokener, so both are read before it is freed.
    const json_tokener_error status = json_tokener_get_error(tokener);
    const size_t end = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    if (root == nullptr || status != json_tokener_success) {
        if (root) json_object_put(root);
        const char* why = status == json_tokener_continue ? "the text ends early" : json_tokener_error_desc(status);
        throw std::runtime_error(where + why + " at " + TextPosition(text, end) + " (byte " + std::to_string(end) + ")");
    }
    for (size_t at = end; at < text.size(); ++at)
        if (!std::isspace(static_cast<unsigned char>(text[at]))) {
            json_object_put(root);
            throw std::runtime_error(where + "text after the end of the JSON value at " + TextPosition(text, at) +
                                     " (byte " + std::to_string(at) + ")");
        }
    return root;
}

json_object* Manifest_LoadMerged(const std::string& path)
{
    json_object* root = ReadJsonFile(path, "");
    json_object* includes = nullptr;
    if (!json_object_object_get_ex(root, "include", &includes) || json_object_is_type(includes, json_type_null))
        return root;
    // From here on several steps can throw while `root` is a bare pointer; the outer catch
    // releases it, the inner one the part being merged.
    try {
        if (!json_object_is_type(includes, json_type_array))
            throw std::runtime_error(path + ": \"include\" must be a list of file names");
        const std::string base = Manifest_BaseDir(path);
        // The count is taken once, before the loop. An "include" array in an included file is
        // appended by AppendArrays to this very list, and the fixed count keeps those names from
        // being followed.
        const size_t n = json_object_array_length(includes);
        // Entries land in the order of the list, after the manifest's own. That order matters for
        // asset lists without "index", where the position becomes the asset's index.
        for (size_t i = 0; i < n; ++i) {
            json_object* name = json_object_array_get_idx(includes, i);
            if (!json_object_is_type(name, json_type_string))
                throw std::runtime_error(path + ": include." + std::to_string(i) + " must be a file name");
            const std::string part_path = base + "/" + json_object_get_string(name);
            json_object* part = ReadJsonFile(part_path, part_path);
            try {
                AppendArrays(root, part, part_path);
            } catch (...) {
                json_object_put(part);
                throw;
            }
            json_object_put(part);
        }
        // This comes after the loop because `includes` belongs to the root and is released with
        // the key.
        json_object_object_del(root, "include");
    } catch (...) {
        json_object_put(root);
        throw;
    }
    return root;
}
