// The landscape flyover: "land3.map" flown over front to back, 80 columns
// four pixels wide, under a starry sky, in mode 13h.
#pragma once

#include <cstdint>

constexpr int land_columns = 80;
constexpr int land_rows = 200;
constexpr int land_map_bytes = land_columns * land_rows;  // one record of the map file
constexpr int sky_bytes = 32000;                          // screen rows 0-99
constexpr int distance_rows = 50;                         // map rows drawn ahead of the viewer
constexpr int last_flight_row = 149;                      // the flight ends past this map row
constexpr uint8_t default_step = 2;

// The step argument: leading blanks, an optional sign, then decimal digits
// or "$" and hex digits; the low 8 bits of that number. Anything else is 0.
uint8_t parse_step(const char* text);
// 2 without arguments, else the first argument read by parse_step.
uint8_t step_from_command_line(int argc, char** argv);

// Fills the sky picture with about one star in a hundred bytes (129-138).
void make_sky();
// The grey ramp 1-128, the star greys 129-138, blue 20 and entry 255.
void set_flyover_palette();
// Reads one 16000-byte record of "land3.map"; ends with the run-time
// error report (2, 5 or 100) when it cannot.
void load_land_map();

// Sets the map row under the viewer and the camera height for the next render.
void set_view(uint8_t frame_row, uint8_t camera_height);
// Camera height for the map row: the ground at map columns 22 and 28.
uint8_t camera_height_at(uint8_t frame_row);
// Marks every column as not drawn yet (top 200).
void reset_column_tops();
// Draws distance rows 0-49 front to back, lowering each column's top.
void render_landscape();
// Repaints the inclusive rectangle from the sky (rows 0-99) or black (100-199).
void restore_background(int x1, int y1, int x2, int y2);
// One flight frame: camera, render, sky over the strips the ground left,
// tops kept for the next frame.
void fly_frame();

// The whole program, as its entry runs it.
int flyover_program(int argc, char** argv);

// The module's state, for tests.
uint8_t* flyover_land_map();      // 16000 heights, row r column c at r*80 + c
uint8_t* flyover_sky();           // 32000 bytes
uint8_t* flyover_column_top();    // 80 tops, 0-200
uint8_t* flyover_previous_top();  // 80 tops of the previous frame
