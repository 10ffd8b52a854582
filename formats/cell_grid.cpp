// The growing grid the stream readers draw into.
#include "formats/cell_grid.h"

#include <algorithm>

// Turns scattered writes into one row-major block: put() sends its row through reach(), which
// extends the grid or sets `dropped`, and finish() trims the block and moves it into the picture.
// rows_max() divides by `width`, so that must be nonzero and stay fixed while drawing.
int Cell_grid::rows_max() const
{
    return static_cast<int>(std::min<std::size_t>(picture_rows_max, picture_cells_max / width));
}

bool Cell_grid::reach(int row)
{
    if (row < 0 || row >= rows_max()) {
        dropped = true;
        return false;
    }
    if (row >= rows) {
        rows = row + 1;
        if (cells.size() < static_cast<std::size_t>(rows) * width) {
            // Grows by half again, so a tall stream costs few copies.
            const std::size_t want = std::max<std::size_t>(static_cast<std::size_t>(rows) * width,
                                                           cells.size() + cells.size() / 2);
            // With 80 columns and 8000 cells held, row 100 needs 8080 but gets 12000, if the bound
            // permits.
            cells.resize(std::min<std::size_t>(want, static_cast<std::size_t>(rows_max()) * width), blank);
        }
    }
    return true;
}

void Cell_grid::put(int row, int column, const Text_cell& c)
{
    if (column < 0 || column >= width || !reach(row)) return;
    cells[static_cast<std::size_t>(row) * width + column] = c;
}

// `dropped` survives, so finish() still warns.
void Cell_grid::clear()
{
    rows = 0;
    cells.clear();
}

void Cell_grid::finish(Picture& pic)
{
    if (dropped)
        pic.warnings.push_back("it draws below row " + std::to_string(rows_max()) + "; that part is dropped");
    // A picture has at least one row.
    if (rows == 0) reach(0);
    // Cuts off spare rows, leaving width * height cells.
    cells.resize(static_cast<std::size_t>(rows) * width);
    pic.width = width;
    pic.height = rows;
    pic.cells = std::move(cells);
}
