#pragma once
// Shell-style wildcard matching of variable names: '*' any run of characters,
// '?' one character, '[abc]', '[a-z]' and '[!a-z]' (or '[^a-z]') one character
// of a set, '\' makes the next character literal. Case matters, as it does in
// the library's name lookup. Written here because fnmatch is not on Windows.

#include <string>
#include <string_view>
#include <vector>

namespace tolsa::codec {

bool GlobMatch(std::string_view pattern, std::string_view text);

// Whether `text` matches one of `patterns`; an empty list matches everything
// when `emptyMeansAll` (the default of every front end's "publish" or "show"
// patterns) and nothing otherwise (its "writable" patterns).
bool MatchesAny(const std::vector<std::string>& patterns, std::string_view text, bool emptyMeansAll);

}  // namespace tolsa::codec
