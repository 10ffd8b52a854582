// Private folders under the host's temporary folder that stay while their
// owner lives: the owner holds a lock on the folder for its whole life, and
// the sweep of stale folders removes only one whose lock it can take. A
// process number in the name says nothing (another PID namespace sees other
// numbers); a lock held says the owner is there.
#pragma once

#include <string>

#include "platform/machine/owned.h"

struct Held_folder {
    std::string path;  // empty: none made
    Owned_fd lock;     // the folder itself, open and locked (shared) while held
};

// $TMPDIR made absolute against the current folder (children that start
// elsewhere find the same place), else /tmp.
std::string temporary_base();

// Makes BASE/STEMXXXXXX (mode 0700), locked before it can be seen under
// that name: it is made hidden, locked, then renamed into place, so no sweep
// ever finds it unheld. False with errno and `why` when it cannot be.
bool make_held_folder(const std::string& base, const std::string& stem, Held_folder& folder,
                      std::string& why);

// Removes what the folder holds (links never followed, folders emptied in
// turn) and the folder, then lets the lock go. False when some of it stays.
bool remove_held_folder(Held_folder& folder);

// Removes the folder `dir` and what it holds, never through a link; false
// when some of it stays. For a folder whose owner is known to be done with
// it (a machine's, by its host or by the sweep holding its lock).
bool remove_folder_whole(const std::string& dir);
// The sweep's step: removes the folder `dir` when it is this user's and no
// process holds its lock; true when it was removed.
bool remove_unheld_folder(const std::string& dir);
