/*
 * Collects the host aliases from ssh config text. Each line is cut into words, lines whose keyword
 * is not host are skipped, and the remaining words are filtered through parse_host_name(), so the
 * list offers no name that would be refused later.
 */
#include "hosts/ssh_config_hosts.h"

#include "base/environment.h"
#include "hosts/host_name.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// A line's words, split on blanks and one "=" after the keyword; double
// quotes hold a word with blanks, as ssh reads them.
std::vector<std::string> words_of(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // Kept apart from word being empty, so that a pair of quotes with nothing inside still counts
    // as a word.
    bool in_word = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
            continue;
        }
        // words is empty only until the keyword is stored, so host=gpu splits in two while a later
        // = stays in its word.
        bool separator = !quoted && (c == ' ' || c == '\t' || (c == '=' && words.empty()));
        if (separator) {
            if (in_word)
                words.push_back(std::exchange(word, {}));
            in_word = false;
            continue;
        }
        word += c;
        in_word = true;
    }
    // The last word has no separator after it and is stored here.
    if (in_word)
        words.push_back(word);
    return words;
}

bool is_pattern(std::string const& word)
{
    return word.find_first_of("*?!") != std::string::npos;
}

}

std::vector<std::string> ssh_config_hosts(std::string_view config_text)
{
    std::vector<std::string> hosts;
    std::istringstream lines { std::string(config_text) };
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        auto words = words_of(std::string_view(line).substr(first));
        if (words.size() < 2)
            continue;
        std::string keyword = words.front();
        std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return std::tolower(c); });
        if (keyword != "host")
            continue;
        for (std::size_t i = 1; i < words.size(); ++i) {
            auto const& alias = words[i];
            // Searching the result instead of sorting it keeps the order of the file.
            if (is_pattern(alias) || !parse_host_name(alias) || std::find(hosts.begin(), hosts.end(), alias) != hosts.end())
                continue;
            hosts.push_back(alias);
        }
    }
    return hosts;
}

std::vector<std::string> read_user_ssh_config_hosts()
{
    auto home = read_home_folder();
    if (!home)
        return {};
    std::ifstream file(*home + "/.ssh/config", std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ssh_config_hosts(text.str());
}
