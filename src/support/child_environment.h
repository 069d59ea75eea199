#pragma once
// The environment of the programs this process starts. Variables that the process sets for its
// own sake (how the toolkit draws, say) are its business alone: a browser it opens a link in must
// start as it would from the user's session, so they are kept from every child.

#include <string>
#include <vector>

namespace support {

// Adds `names` to the variables kept from children. Any thread.
void keep_from_children(const std::vector<std::string>& names);

// The variables keep_from_children was given so far.
std::vector<std::string> kept_from_children();

// `environment` (a null-terminated array such as environ) without the variables named in
// `hidden`; the texts are the ones given, the array ends with a null pointer.
std::vector<char*> environment_without(char* const* environment,
                                       const std::vector<std::string>& hidden);

}  // namespace support
