// vorteq site: a pack as a static web site (a gallery of thumbnails, each
// piece's whole picture, credits and file), written into a folder of its own.
#pragma once

#include <string>
#include <vector>

// Thumbnails are this wide (the top of a piece, an 80x25 screen at 1/4).
constexpr int thumbnail_width = 180;

// vorteq site PACK.ZIP|FOLDER -o DIR [--page PAGE_DIR | --no-page] [-j N]:
// `args` after the word "site"; the page's files are looked for beside the
// running program. The exit status.
int site_main(const std::vector<std::string>& args);

// Text for HTML, as element content or a quoted attribute: & < > " ' escaped,
// control bytes but line ends and tabs as blanks.
std::string html_escape(const std::string& text);
// A URL's path segment or fragment: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string url_escape(const std::string& text);
