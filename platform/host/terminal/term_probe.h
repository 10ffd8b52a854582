// What a terminal can show, asked of the terminal itself: pictures through
// sixel or the kitty graphics protocol, the sixel colour registers, the cell
// size in pixels. Pure functions: the terminal front end sends the query,
// collects what comes back and hands it here.
#pragma once

#include <string>

struct Term_graphics {
    bool answered = false;     // the terminal replied to the device attributes
    bool sixel = false;        // it says it draws sixel images
    bool kitty = false;        // it took the kitty graphics query
    int colour_registers = 0;  // sixel colour registers (0: not told)
    int cell_width = 0;        // pixels of one cell (0: not told)
    int cell_height = 0;
};

// tmux stands between us and the terminal: $TMUX is set (a pane of this
// machine's tmux), or TERM begins with "tmux" (a tmux further off, reached
// through ssh). Either may be null.
bool term_under_tmux(const char* tmux_env, const char* term);

// `sequences` as tmux passes them on to the terminal outside it: each string
// sequence (up to and including its ESC \\) and what comes before it in a
// DCS "tmux;" of its own, every ESC in it doubled, so that no one wrap grows
// past what tmux holds. tmux drops them unless `allow-passthrough` is on.
std::string term_passthrough(const std::string& sequences);

// The bytes that ask: a kitty graphics query (a 1x1 picture that is only
// checked, never kept), the sixel colour registers (asking for 256), the cell
// size, and last the primary device attributes, which every terminal answers,
// so their reply ends the probe. A terminal ignores what it does not know.
// Under tmux it all goes to the terminal outside, wrapped: tmux would show a
// bare kitty query as the pane's title and answer the device attributes
// itself, before the outer terminal's replies come back.
std::string term_probe_query(bool tmux = false);

// Takes the replies to the query out of `input` and notes them in `caps`;
// every other byte (keys typed meanwhile) goes to the end of `keys`, in its
// order. A reply that has only begun stays in `input` for the next call, with
// the bytes after it. True once the reply to the device attributes has come.
bool term_probe_take(std::string& input, Term_graphics& caps, std::string& keys);

// Asks the terminal on `out_fd` and reads its replies from `in_fd` (raw
// mode) until the device attributes come or `timeout_ms` passes, which a
// terminal that answers nothing takes. Bytes that were no reply (keys typed
// meanwhile, a reply begun but not finished) come back in `rest`. `tmux`: the
// query is sent as term_probe_query(true).
Term_graphics term_probe_run(int in_fd, int out_fd, int timeout_ms, std::string& rest, bool tmux = false);
