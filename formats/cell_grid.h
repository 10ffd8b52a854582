// A grid of cells that grows downwards as a stream reader draws into it,
// for PCBoard and TundraDraw: `width` columns, at most picture_rows_max
// rows (and picture_cells_max cells); what falls below is dropped and told.
#pragma once

#include "formats/formats.h"

struct Cell_grid {
    int width = 80;
    int rows = 0;  // rows in use (drawn, or reached by the cursor)
    std::vector<Text_cell> cells;
    Text_cell blank{' ', 7, 0};
    bool dropped = false;

    int rows_max() const;
    // Makes row `row` exist; false past the bound.
    bool reach(int row);
    void put(int row, int column, const Text_cell& c);
    void clear();
    // Into the picture, with a warning when something was dropped.
    void finish(Picture& pic);
};
