#pragma once
// The gallery page: one numbered section per record, linked to the post and its video.
#include <cstddef>
#include <cstdint>
#include <string>

#include "page/page.h"

namespace qv::gallery {

// The site's domain name, a blank and "Gallerant"; set at build time with the site.
extern const char* const PageHeading;

// The section of `p` numbered `n`, then the sections of its sub-pages numbered from 1
// in the map's order; framed as a whole document when `p`'s Type is empty.
std::string GetHTML(const page::Page& p, int64_t n);
// The same, made in `out` (emptied first) in a block of its length and a line end,
// the block `out` has kept when large enough.
void GetHTML(const page::Page& p, int64_t n, std::string& out);

// The gallery in pieces, for a run that makes it as its posts come: the head of `p`'s
// part numbered `n` (the frame's head when `p`'s Type is empty, then its section); `p`'s
// part whole (its head, its sub-pages' parts numbered from 1 in the map's order, its
// tail); the tail of `p`'s part (the frame's footer when its Type is empty). GetHTML
// is AppendWhole of the top record. The first two return where `n` starts in `out`.
size_t AppendHead(std::string& out, const page::Page& p, int64_t n);
size_t AppendWhole(std::string& out, const page::Page& p, int64_t n);
void AppendTail(std::string& out, const page::Page& p);

// Whether `uri` may become a link in the gallery: "http://" or "https://", the
// scheme in any case. Anything else (say "javascript:") would run in the reader's page.
bool IsWebAddress(std::string_view uri);

}  // namespace qv::gallery
