// Shared by the readers of raw (character, attribute) pairs: as many whole
// rows of `width` cells as the bytes give, the last one padded.
#pragma once

#include "formats/formats.h"

// Fills pic (width, height, cells) from `size` bytes of pairs, at most
// picture_rows_max rows; warnings for a cut or an odd byte.
void pairs_to_rows(Picture& pic, const uint8_t* data, std::size_t size, int width);
