/*
 * Keeps one JSON document on disk while measurements arrive. Items wait in a map keyed by place,
 * and set rebuilds the whole "sizes" array from it. The order is begin, then set, then finish,
 * since begin replaces the document.
 */
#include "export/sizes_json.hpp"

#include "files/context.hpp"

namespace sweep {

SizesJsonFile::SizesJsonFile(const std::string &path) : path_(path), file_(path, nlohmann::json::object()) {}

void SizesJsonFile::begin(const nlohmann::json &context)
{
    nlohmann::json document = context;
    document["sizes"] = nlohmann::json::array();
    document["status"] = "running";
    file_ = JsonFile(path_, document);
}

void SizesJsonFile::set(std::size_t place, nlohmann::json item)
{
    items_[place] = std::move(item);
    nlohmann::json sizes = nlohmann::json::array();
    for (const auto &[at, each] : items_) {
        sizes.push_back(each);
    }
    file_.set("sizes", sizes);
}

void SizesJsonFile::finish(const std::string &status)
{
    // Starting from the current document keeps the context and the sizes already set.
    nlohmann::json document = file_.document();
    document["status"] = status;
    record_load_at_end(document);
    file_ = JsonFile(path_, document);
}

}  // namespace sweep
