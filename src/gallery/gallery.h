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
// The same, made in `out` (emptied first), whose block is kept when large enough: a run
// makes that block while it waits for its posts, so the text is not made in new
// memory after the last answer.
void GetHTML(const page::Page& p, int64_t n, std::string& out);

// The gallery in pieces, for a run that makes it as its posts come: the head of `p`'s
// part numbered `n` (the frame's head when `p`'s Type is empty, then its section); `p`'s
// part whole (its head, its sub-pages' parts numbered from 1 in the map's order, its
// tail); the tail of `p`'s part (the frame's footer when its Type is empty). GetHTML
// is AppendWhole of the top record.
void AppendHead(std::string& out, const page::Page& p, int64_t n);
void AppendWhole(std::string& out, const page::Page& p, int64_t n);
void AppendTail(std::string& out, const page::Page& p);

// The length of the gallery of `front` and `posts` posts of typical fields, a little
// over: known before the posts are.
size_t ExpectedLength(const page::Page& front, int64_t posts);
// Makes `out`'s block for the gallery of `front` and `posts` posts, the ones already
// registered (while others still may be) at their own length, the rest of typical
// fields, and writes to it once, so that its pages are in memory before the last
// answer rather than faulted in after it. Leaves `out` empty.
void Prepare(std::string& out, const page::Page& front, int64_t posts);

// Whether `uri` may become a link in the gallery: "http://" or "https://", the
// scheme in any case. Anything else (say "javascript:") would run in the reader's page.
bool IsWebAddress(std::string_view uri);

}  // namespace qv::gallery
