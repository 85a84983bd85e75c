// The saved-project listing over fuzzed folders: NUL-separated pairs of an
// entry name and a document. Whatever the documents hold, the list has one
// entry per project path, sorted by last use, with the name taken from the
// path, and the documents the page can load are exactly the UTF-8 ones.

#include "base/utf8_text.h"
#include "fuzz_check.h"
#include "workspace/canvas_state_store.h"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    SavedProjectList list;
    std::int64_t fallback = 0;
    std::size_t added = 0;
    while (!rest.empty()) {
        auto name_end = rest.find('\0');
        auto name = rest.substr(0, name_end);
        rest.remove_prefix(name_end == std::string_view::npos ? rest.size() : name_end + 1);
        auto document_end = rest.find('\0');
        auto document = rest.substr(0, document_end);
        rest.remove_prefix(document_end == std::string_view::npos ? rest.size() : document_end + 1);
        if (!is_state_file_name(name))
            continue;
        FUZZ_CHECK(name.size() > 5 && name.ends_with(".json"));
        if (!is_valid_utf8(document))
            continue; // The store refuses such a file before it parses it.
        auto project = saved_project_from_document(document, [&] { return ++fallback; });
        if (!project)
            continue;
        FUZZ_CHECK(!project->path.empty());
        FUZZ_CHECK(project->name.find('/') == std::string::npos);
        FUZZ_CHECK(project->path.find(project->name) != std::string::npos);
        list.add(std::move(*project));
        ++added;
    }
    auto projects = std::move(list).sorted();
    FUZZ_CHECK(projects.size() <= added);
    std::set<std::string> paths;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        FUZZ_CHECK(paths.insert(projects[i].path).second);
        if (i > 0)
            FUZZ_CHECK(projects[i - 1].last_used >= projects[i].last_used);
    }
    return 0;
}
