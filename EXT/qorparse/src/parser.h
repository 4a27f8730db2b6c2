#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qorparse/qortree.h"

namespace qorparse {

/// Parses the text of one source file into a tree with one section (not linked).
/// Throws SyntaxError at the first error.
std::unique_ptr<_SQorTree> ParseSource(const std::string& fileName, std::string_view text);

}  // namespace qorparse
