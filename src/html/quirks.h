#pragma once
#include "html/node.h"
#include "html/token.h"

namespace qv::html {

// The document's mode as a DOCTYPE token sets it when it starts the document.
QuirksMode DoctypeQuirksMode(const Token& doctype);

}  // namespace qv::html
