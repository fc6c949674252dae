/*
 * Builds small HTML pages as strings that chain together: a listing links to posts, a post names
 * its embed page, and that page names the video.
 */
#pragma once
// The pages of a site for a run on the fake transport.
#include <string>
#include <vector>

#include "run/base_url.h"
#include "support/fake_transport.h"

namespace qvtest {

inline std::string Base() { return qv::run::BaseUrl; }

inline std::string Listing(const std::vector<std::string>& hrefs) {
  std::string page = "<!doctype html><body>";
  // Links go in exactly as given, so the caller escapes them for markup; an empty list yields a
  // page without links.
  for (const auto& h : hrefs) page += "<div class=\"Timestream-item\"><a href=\"" + h + "\">x</a></div>";
  return page;
}

inline std::string Post(const std::string& title, const std::string& embed) {
  // The title lands in both the description and the image address, so a 20 KiB title makes 40 KiB
  // of text.
  std::string head = "<meta name=\"description\" content=\"" + title + "\"><meta property=\"og:image\" content=\"" +
                     Base() + "/img/" + title + ".png\">";
  if (!embed.empty()) head += "<meta name=\"embed_video_url\" content=\"" + embed + "\">";
  return "<!doctype html><html><head>" + head + "</head><body></body></html>";
}

inline std::string Embed(const std::string& video) {
  return "<script>var c = {\"videoUri\": \"" + video + "\"};</script>";
}

inline std::string VideoPost(int id) { return Base() + "/video/" + std::to_string(id); }
inline std::string EmbedOf(int id) { return Base() + "/embed/" + std::to_string(id); }

// Video post `id` and its embed page.
inline void AddVideoPost(FakeTransport& site, int id) {
  // Post 7 gets title "t7" and video "7.mp4"; the gallery test rebuilds its expected records from
  // these patterns, so change both together.
  site.Page(VideoPost(id), Post("t" + std::to_string(id), EmbedOf(id)));
  site.Page(EmbedOf(id), Embed("http://media.example/" + std::to_string(id) + ".mp4"));
}

}  // namespace qvtest
