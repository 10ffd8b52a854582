// The command runner and the scratch file.
#include "viewer/commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/machine/block.h"
#include "platform/machine/floor.h"
#include "platform/machine/seqlock.h"

int run_command(const std::string& text)
{
    const std::string comspec = dos_getenv("COMSPEC");
    if (comspec.empty()) return -1;
    // The interpreter joins what follows "/C" into its command text; passing
    // it as one argument keeps any blanks and quotes in it as typed.
    return dos_exec(comspec, {"/C", text});
}

// The scratch file open for reading and writing, locked: held for the run,
// and kept from the programs the viewer starts.
static Owned_fd scratch;
// The scratch file is a parent viewer's, borrowed while it waits for us.
static bool borrowed = false;

namespace {
// Who holds a scratch file, as the machine keeps it.
struct Holder {
    int32_t pid;
    uint64_t device, inode;
};
}  // namespace

// What the machine said before this viewer took its own scratch file (a
// viewer of the machine in another folder, waiting for us), put back at our end.
static Holder held_before{0, 0, 0};

// Under the record's sequence lock, so nobody pairs one holder with
// another's folder.
static void put_holder(Machine& m, const Holder& h)
{
    const uint32_t under_way = seqlock_write_begin(m.scratch.serial);
    m.scratch.holder.store(h.pid, std::memory_order_relaxed);
    m.scratch.device.store(h.device, std::memory_order_relaxed);
    m.scratch.inode.store(h.inode, std::memory_order_relaxed);
    seqlock_write_end(m.scratch.serial, under_way);
}

static Holder holder_of(const Machine& m)
{
    Holder h{};
    seqlock_read(m.scratch.serial, [&] {
        h.pid = m.scratch.holder.load(std::memory_order_relaxed);
        h.device = m.scratch.device.load(std::memory_order_relaxed);
        h.inode = m.scratch.inode.load(std::memory_order_relaxed);
    });
    return h;
}

// The current folder as the machine keeps it for `pid`.
static bool this_folder(int32_t pid, Holder& h)
{
    struct stat st {};
    if (stat(".", &st) != 0) return false;
    h = {pid, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

// Whether the machine says a viewer of it holds this folder's scratch file,
// one that waits for a program it started (this viewer among its
// descendants). Natively that viewer must still be there; in the page the
// programs take turns, so a holder named is one on the way back to the first.
static bool lent_by_this_machine()
{
    Machine* m = machine();
    Holder here{};
    if (!m || !this_folder(0, here)) return false;
    const Holder h = holder_of(*m);
    if (h.pid <= 0 || h.device != here.device || h.inode != here.inode) return false;
    return floor_one_thread || kill(h.pid, 0) == 0 || errno == EPERM;
}

Scratch_claim claim_scratch_file()
{
    // Opened without emptying it: a file another viewer holds keeps its bytes.
    Owned_file file(dos_open(scratch_file, "a+b"));
    if (!file) return Scratch_claim::unavailable;
    Owned_fd fd(fcntl(fileno(file.get()), F_DUPFD_CLOEXEC, 3));
    file.close();
    if (!fd.ok()) return Scratch_claim::unavailable;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return Scratch_claim::unavailable;
        // A viewer of another machine would fill it under our feet; ours
        // waits until we end, so we may use it meanwhile.
        if (!lent_by_this_machine()) return Scratch_claim::in_use;
        borrowed = true;
    } else if (floor_one_thread && lent_by_this_machine()) {
        // The page has no locks between its programs: the machine's word alone says.
        borrowed = true;
    }
    if (ftruncate(fd.get(), 0) != 0) {
        borrowed = false;
        return Scratch_claim::unavailable;
    }
    if (Machine* m = machine(); m && !borrowed) {
        Holder here{};
        if (this_folder(getpid(), here)) {
            held_before = holder_of(*m);
            put_holder(*m, here);
        }
    }
    scratch = std::move(fd);
    return borrowed ? Scratch_claim::borrowed : Scratch_claim::held;
}

bool scratch_file_borrowed() { return borrowed; }

// A stream over a second descriptor of the held file, at its start.
static Owned_file scratch_stream(const char* mode)
{
    if (!scratch.ok() || lseek(scratch.get(), 0, SEEK_SET) != 0) return Owned_file();
    Owned_fd fd(fcntl(scratch.get(), F_DUPFD_CLOEXEC, 3));
    if (!fd.ok()) return Owned_file();
    // Read as the DOS layer reads a file it opens: a member's SAUCE credits
    // show while it is viewed.
    Owned_file file(mode[0] == 'r' ? dos_read_stream(fd.get()) : fdopen(fd.get(), mode));
    if (file) fd.release();
    return file;
}

Owned_file empty_scratch_file()
{
    if (!scratch.ok() || ftruncate(scratch.get(), 0) != 0) return Owned_file();
    // The descriptor appends: what is written starts at the emptied start.
    return scratch_stream("ab");
}

Owned_file read_scratch_file() { return scratch_stream("rb"); }

// Set once the quit has run its delete command.
static bool settled_by_quit = false;

void scratch_file_settled_by_quit() { settled_by_quit = true; }

Scratch_file_owner::~Scratch_file_owner()
{
    // A borrowed file goes back to its holder as it is.
    if (borrowed) {
        scratch.reset();
        return;
    }
    if (Machine* m = machine(); m && m->scratch.holder.load() == getpid()) put_holder(*m, held_before);
    struct stat held {
    }, named{};
    const bool ours = scratch.ok() && fstat(scratch.get(), &held) == 0 &&
                      lstat(dos_resolve_name(scratch_file).c_str(), &named) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    scratch.reset();
    if (settled_by_quit || !ours) return;
    // The DOS layer's delete: a link or a read-only file of that name is
    // left as it is.
    dos_delete(scratch_file);
}
