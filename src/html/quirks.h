#pragma once
#include "html/node.h"
#include "html/token.h"

namespace qv::html {

// The document's mode as a DOCTYPE token sets it when it starts the document
// (13.2.6.4.1 The "initial" insertion mode).
QuirksMode DoctypeQuirksMode(const Token& doctype);

}  // namespace qv::html
