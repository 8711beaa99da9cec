/*
 * Builds the JSON document in memory and, once started, writes it whole on every change; the items
 * wait in a map keyed by place and join the document only in the copy that save makes.
 */
#include "export/sizes_json.hpp"

#include "files/context.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"

namespace sweep {

SizesJsonFile::SizesJsonFile(const std::string &path) : path_(path)
{
    check_writable(path_);
}

void SizesJsonFile::begin(const nlohmann::json &context)
{
    document_ = context;
    document_["sizes"] = nlohmann::json::array();
    document_["status"] = "running";
}

void SizesJsonFile::set(std::size_t place, nlohmann::json item)
{
    items_[place] = std::move(item);
    if (started_) {
        save();
    }
}

void SizesJsonFile::start()
{
    started_ = true;
    save();
}

void SizesJsonFile::finish(const std::string &status)
{
    document_["status"] = status;
    if (started_) {
        record_load_at_end(document_);
    }
    save();
}

void SizesJsonFile::save() const
{
    // A copy, because pushing the items into document_ itself would repeat them at every later
    // save.
    nlohmann::json document = document_;
    nlohmann::json &sizes = document["sizes"];
    for (const auto &[at, each] : items_) {
        sizes.push_back(each);
    }
    replace_file(path_, json_text(document, 2) + "\n");
}

}  // namespace sweep
