/*
 * Turns a $BROWSER value into argument lists: the value is cut at colons, each piece is split into
 * words, and only then is the target put into those words, so its spaces and quotes are never
 * parsed.
 */
#include "platform/open_url.h"

namespace vq::platform {

namespace {

// Splits one command into words at unquoted white space; quotes group and are removed.
std::vector<std::string> SplitWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : command) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set by the quote itself, so that a pair of quotes with nothing inside still yields an
      // empty argument.
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before reuse.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// Replaces "%s" by `target` and "%%" by "%" in one word; reports whether a "%s" was seen.
std::string Substitute(std::string_view word, std::string_view target, bool& substituted) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
      out += target;
      substituted = true;
      // Skips the "s"; the inserted target is not scanned, so a "%s" inside it stays as it is.
      ++i;
    } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += word[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, std::string_view target) {
  std::vector<std::vector<std::string>> commands;
  std::size_t start = 0;
  while (start <= browser.size()) {
    std::size_t end = browser.find(':', start);
    if (end == std::string_view::npos) end = browser.size();
    std::vector<std::string> words = SplitWords(browser.substr(start, end - start));
    // After the last piece this is size() + 1, which ends the loop.
    start = end + 1;
    if (words.empty()) continue;
    bool substituted = false;
    for (std::string& word : words) word = Substitute(word, target, substituted);
    if (!substituted) words.emplace_back(target);
    commands.push_back(std::move(words));
  }
  return commands;
}

}  // namespace vq::platform
