// Includes are one level deep: an included file cannot include again, so a
// manifest can never pull itself in.
#include "manifest_load.h"

#include <json-c/json.h>
#include <stdexcept>

namespace {

json_object* ReadJsonFile(const std::string& path)
{
    json_object* root = json_object_from_file(path.c_str());
    if (root == nullptr) throw std::runtime_error(path + ": " + json_util_get_last_err());
    if (!json_object_is_type(root, json_type_object)) {
        json_object_put(root);
        throw std::runtime_error(path + ": the manifest must be a JSON object");
    }
    return root;
}

void AppendArrays(json_object* root, json_object* part, const std::string& part_path)
{
    json_object_object_foreach(part, key, value)
    {
        if (!json_object_is_type(value, json_type_array))
            throw std::runtime_error(part_path + ": \"" + key + "\" must be an array in an included file");
        json_object* target = nullptr;
        if (!json_object_object_get_ex(root, key, &target) || json_object_is_type(target, json_type_null)) {
            target = json_object_new_array();
            json_object_object_add(root, key, target);
        } else if (!json_object_is_type(target, json_type_array)) {
            throw std::runtime_error(part_path + ": \"" + key + "\" is not an array in the manifest");
        }
        const size_t n = json_object_array_length(value);
        for (size_t i = 0; i < n; ++i)
            json_object_array_add(target, json_object_get(json_object_array_get_idx(value, i)));
    }
}

}  // namespace

std::string Manifest_BaseDir(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

json_object* Manifest_LoadMerged(const std::string& path)
{
    json_object* root = ReadJsonFile(path);
    json_object* includes = nullptr;
    if (!json_object_object_get_ex(root, "include", &includes) || json_object_is_type(includes, json_type_null))
        return root;
    try {
        if (!json_object_is_type(includes, json_type_array))
            throw std::runtime_error(path + ": \"include\" must be a list of file names");
        const std::string base = Manifest_BaseDir(path);
        const size_t n = json_object_array_length(includes);
        for (size_t i = 0; i < n; ++i) {
            json_object* name = json_object_array_get_idx(includes, i);
            if (!json_object_is_type(name, json_type_string))
                throw std::runtime_error(path + ": include." + std::to_string(i) + " must be a file name");
            const std::string part_path = base + "/" + json_object_get_string(name);
            json_object* part = ReadJsonFile(part_path);
            try {
                AppendArrays(root, part, part_path);
            } catch (...) {
                json_object_put(part);
                throw;
            }
            json_object_put(part);
        }
        json_object_object_del(root, "include");
    } catch (...) {
        json_object_put(root);
        throw;
    }
    return root;
}
