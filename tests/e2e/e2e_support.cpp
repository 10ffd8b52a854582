// Scratch trees, child processes and shot files for the end-to-end tests.
#include "tests/e2e/e2e_support.h"
#include <png.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

Scratch::Scratch(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the prefix "pc-run" then gives /tmp/pc-run-XXXXXX.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the unique name over the X's in templ itself, which is why it needs the
    // mutable data() and why root is taken from templ only afterwards.
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder " + templ + ": " + std::strerror(errno));
    root = templ;
}

Scratch::~Scratch()
{
    if (keep || root.empty()) return;
    // A folder without write or search permission would keep its entries.
    std::error_code ec;
    // The root comes first, since the iterator below has to open it before it can list anything.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder gets its permissions back while the iterator stands on it; the next increment is
    // what opens it, so changing them later would be too late to list its entries.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links and so does the permission change; without the symlink test a
        // folder outside the tree could be altered.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        // The loop condition tests ec, so one entry that refuses the change must not end the walk
        // for the rest.
        ec.clear();
    }
    fs::remove_all(root, ec);
}

// The paths are built from scratch.root, so scratch has to stay declared ahead of run and shots in
// the struct.
Stage::Stage(const std::string& prefix)
    : scratch(prefix), run(scratch.root / "run"), shots(scratch.root / "shots")
{
    fs::create_directory(run);
    fs::create_directory(shots);
}

std::vector<std::string> program_environment(const Settings& settings)
{
    // Settings overwrite these defaults in one map, so a name comes out once. An empty value stays
    // in the map: {"PC_CLOCK", ""} replaces "virtual", blocks an inherited PC_CLOCK in the loop
    // over environ, and is then skipped when the map is written out.
    Settings all{{"PC_DISPLAY", "headless"}, {"PC_CLOCK", "virtual"}, {"PC_TIMEOUT", default_timeout_ms}};
    for (const auto& [name, value] : settings) all[name] = value;
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        std::string name = v.substr(0, v.find('='));
        // rfind with position 0 is a prefix test: an inherited PC_KEYS is dropped even when no
        // setting names it, so the caller's shell cannot steer a test.
        if (name.rfind("PC_", 0) == 0 || all.count(name) != 0) continue;
        vars.push_back(v);
    }
    for (const auto& [name, value] : all)
        if (!value.empty()) vars.push_back(name + "=" + value);
    return vars;
}

static double now_s()
{
    // The monotonic clock keeps time limits right when the system time is changed during a run.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

static std::string read_stream(std::FILE* f)
{
    std::string text;
    if (f == nullptr) return text;
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // position is at the end of the output until it is rewound.
    std::rewind(f);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

// The child's half: only async-signal-safe calls between fork and execve.
// A step that fails sends its errno down the report pipe.
[[noreturn]] static void start_child(int in_fd, int out_fd, int err_fd, int report_fd, const char* folder,
                                     const char* exe, char* const* argv, char* const* envp)
{
    int failed = 0;
    // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 survive execve while the
    // originals close.
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
        (folder != nullptr && chdir(folder) != 0))
        failed = errno;
    if (failed == 0) {
        execve(exe, argv, envp);
        failed = errno;
    }
    // Reached only on failure, as a successful execve does not return.
    ssize_t written = write(report_fd, &failed, sizeof failed);
    (void)written;
    _exit(127);
}

Run_result run_program(const std::string& exe, const std::vector<std::string>& args,
                       const Run_options& options)
{
    Run_result result;
    // argv0 changes only what the program sees as its own name; the file executed is still exe.
    std::vector<std::string> argv_text{options.argv0.empty() ? exe : options.argv0};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must not change from here to the fork. All strings
    // and arrays are built before it because the child may not allocate memory.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Each run gets a temporary folder of its own, removed after it: a
    // program killed outright leaves its machine there, not in ours.
    Settings settings = options.settings;
    // Declared outside the if so that the folder lasts until the function returns, by whichever
    // path.
    std::optional<Scratch> run_tmp;
    // A TMPDIR set to the empty string counts as named: no folder is made and the program gets no
    // TMPDIR at all.
    if (settings.count("TMPDIR") == 0) {
        run_tmp.emplace("pc-run");
        settings["TMPDIR"] = run_tmp->root.string();
    }
    std::vector<std::string> vars = program_environment(settings);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string folder = options.folder.string();

    // Output goes to unnamed files: nothing to drain while waiting, nothing
    // left in the program's folder.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2] = {-1, -1};
    // pipe2 is tried last, so when any of these steps fails there are no pipe ends to close.
    if (out == nullptr || err == nullptr || in_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot set up a run of " << exe << ": " << std::strerror(errno);
        if (out != nullptr) std::fclose(out);
        if (err != nullptr) std::fclose(err);
        if (in_fd >= 0) close(in_fd);
        return result;
    }

    // Only the dup2 copies reach the program, not the files' own descriptors.
    fcntl(fileno(out), F_SETFD, FD_CLOEXEC);
    fcntl(fileno(err), F_SETFD, FD_CLOEXEC);

    const double start = now_s();
    pid_t pid = fork();
    if (pid == 0)
        start_child(in_fd, fileno(out), fileno(err), report[1], folder.empty() ? nullptr : folder.c_str(),
                    exe.c_str(), argv.data(), envp.data());
    // The parent's copy of the write end must go before the read below, which would otherwise
    // never see the end of the pipe.
    close(report[1]);
    close(in_fd);
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork for " << exe << ": " << std::strerror(errno);
        close(report[0]);
        std::fclose(out);
        std::fclose(err);
        return result;
    }
    // The pipe closes on a successful execve; otherwise it carries the errno.
    int start_errno = 0;
    ssize_t got_report;
    // Blocks until the child has either started the program (0 bytes) or reported an errno (sizeof
    // start_errno bytes).
    do got_report = read(report[0], &start_errno, sizeof start_errno);
    while (got_report < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    rusage usage{};
    // A local copy, set to 0 once the signal is sent so that it goes out a single time.
    double signal_after_s = options.signal_after_s;
    bool ended = false;
    for (;;) {
        // Polling without blocking leaves room for the two time checks; wait4 also fills in the
        // processor time.
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        const double ran_s = now_s() - start;
        if (signal_after_s > 0 && ran_s > signal_after_s) {
            kill(pid, options.signal);
            signal_after_s = 0;
        }
        if (ran_s > options.wall_limit_s) {
            // The blocking wait reaps the killed child and collects its usage. ended stays false,
            // so exit_code remains -1.
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << exe << " did not end within " << options.wall_limit_s << " s";
            break;
        }
        usleep(5000);
    }
    result.wall_s = now_s() - start;
    // A failed start is told by the pipe, not by status 127, which a program may return itself;
    // exit_code stays -1 here.
    if (got_report == sizeof start_errno)
        ADD_FAILURE() << "cannot start " << exe << " in " << folder << ": " << std::strerror(start_errno);
    else if (ended && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.out = read_stream(out);
    result.err = read_stream(err);
    // In the sanitized build a fault the program made fails the test even
    // where its exit code is not looked at, or is another program's (a
    // child's code goes to the program that ran it).
    for (const char* tool : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer"})
        if (result.err.find(std::string("SUMMARY: ") + tool) != std::string::npos)
            ADD_FAILURE() << exe << " made a fault " << tool << " found:\n" << result.err;
    std::fclose(out);
    std::fclose(err);
    return result;
}

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void write_text(const fs::path& path, const std::string& text)
{
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string Shot::row(int r) const
{
    std::string s;
    if (r < 1 || r > 25) return s;
    // A cell is two bytes, character then attribute. Row 25, c = 79 reads byte (24 * 80 + 79) * 2
    // = 3998.
    for (int c = 0; c < 80; ++c) s += static_cast<char>(text()[((r - 1) * 80 + c) * 2]);
    return s;
}

uint8_t Shot::attr(int col, int r) const
{
    if (col < 1 || col > 80 || r < 1 || r > 25) return 0;
    // The odd byte of the cell: column 80, row 25 gives 3999, the last byte of text memory.
    return text()[((r - 1) * 80 + col - 1) * 2 + 1];
}

Shot read_shot(const fs::path& folder, const std::string& name)
{
    Shot shot;
    shot.bytes = read_bytes(folder / (name + ".bin"));
    // Taken before the resize, which pads a short file and cuts a long one to the full size;
    // afterwards both would look complete.
    shot.complete = shot.bytes.size() == shot_bin_bytes;
    shot.bytes.resize(shot_bin_bytes, 0);
    std::istringstream lines(read_text(folder / (name + ".txt")));
    for (std::string line; std::getline(lines, line);) shot.lines.push_back(line);
    return shot;
}

std::string run_on_terminal(const std::string& exe, std::vector<std::string> args,
                            const std::vector<std::string>* env, const fs::path& dir, int& code)
{
    code = -1;
    args.insert(args.begin(), exe);
    std::vector<std::string> vars = env ? *env : std::vector<std::string>{};
    int master = -1;
    // The child gets the new pseudo-terminal as its standard input, output and error; the parent
    // keeps the master side.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return "";
    if (pid == 0) {
        // Unlike run_program, a failed start is seen by the caller only as a code: 126 for the
        // folder, 127 for the program.
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Our environment passes unfiltered here, PC_* variables included; a given env is used
        // exactly as it stands.
        if (!env) {
            execv(exe.c_str(), argv.data());
        } else {
            for (std::string& v : vars) envp.push_back(v.data());
            envp.push_back(nullptr);
            execve(exe.c_str(), argv.data(), envp.data());
        }
        _exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has gone
        out.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    // Waiting comes after the reading, since a child that fills the terminal's buffer would block
    // and never exit.
    waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool read_png_rgb(const std::filesystem::path& path, Rgb_picture& p)
{
    png_image image{};
    // libpng refuses the image unless the version is set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The header read stores the file's own format here, so it is overridden afterwards, and
    // before PNG_IMAGE_SIZE, which depends on it: 4 x 2 pixels as RGB take 24 bytes.
    image.format = PNG_FORMAT_RGB;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 packs the rows without gaps, as Rgb_picture::at expects. If this fails, p
    // has already taken the new size.
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return true;
    png_image_free(&image);
    return false;
}
