// The site's own files, built in from tools/gallery/site/ (pack_embed).
#pragma once

#include <cstddef>

extern const unsigned char site_index_html[];
extern const std::size_t site_index_html_size;
extern const unsigned char site_gallery_css[];
extern const std::size_t site_gallery_css_size;
extern const unsigned char site_gallery_js[];
extern const std::size_t site_gallery_js_size;
