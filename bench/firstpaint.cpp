// countrysum-firstpaint: starts a program on the X server that $DISPLAY names and measures, from
// outside the program, how long it takes until its window is on screen and painted; then asks
// the window to close, as the window manager's close button does, and measures how long the
// program takes to end.
//
//   countrysum-firstpaint [--caption TEXT] [--timeout SECONDS] [--save FILE.ppm]
//                         -- program [arguments]
//
// Prints one line:
//
//   first paint: mapped 123.4 ms, painted 125.0 ms, 37 colours, resident 40312 KiB,
//                peak 40420 KiB, closed in 20.1 ms, exit code 0
//
// The clock starts just before the program is started. The window is the top-level window whose
// name (WM_NAME) is the caption, by default the main window's "Sum of field at DBGrid"; it is
// mapped when the server reports it viewable, and painted when its picture, read back from the
// server every millisecond, holds at least MinimumColours distinct colours: a window whose
// contents the program has not drawn yet shows the server's two-coloured background, a drawn one
// the colours of its controls and the shades of its antialiased text. Then, SettleTime later, the
// program's resident set (VmRSS of /proc/<pid>/status) and its peak so far (VmHWM) are read,
// before the window is asked to close. Exits with 1 when the program ends or the time runs out
// before the window is painted (the program is then killed), with the program's own exit code
// otherwise. --save writes the picture that was taken as painted to a file (binary PPM), to look
// at.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MinimumColours = 16;
constexpr auto PollInterval = std::chrono::milliseconds(1);
constexpr auto SettleTime = std::chrono::milliseconds(200);

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply> ReplyPointer<Reply> own(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The viewable top-level window named caption; nothing when there is none yet.
std::optional<xcb_window_t> findWindow(xcb_connection_t *connection, xcb_window_t root,
                                       const std::string &caption)
{
    auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) {
        auto name = own(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                   nullptr));
        if (!name)
            continue;
        const std::string text(static_cast<const char *>(xcb_get_property_value(name.get())),
                               std::size_t(xcb_get_property_value_length(name.get())));
        if (text != caption)
            continue;
        auto attributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return children[i];
    }
    return std::nullopt;
}

// Writes a picture of 32-bit pixels as a binary PPM file.
void savePicture(const std::string &path, const std::uint32_t *pixels, int width, int height)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[std::size_t(y) * width + x];
            row[std::size_t(x) * 3] = (pixel >> 16) & 0xff;
            row[std::size_t(x) * 3 + 1] = (pixel >> 8) & 0xff;
            row[std::size_t(x) * 3 + 2] = pixel & 0xff;
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
}

// The number of distinct colours in the window's picture, counted up to MinimumColours. When
// save names a file and the picture counts as painted, it is written there.
std::size_t colours(xcb_connection_t *connection, xcb_window_t window, const std::string &save)
{
    auto geometry =
        own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return 0;
    auto image =
        own(xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              geometry->width, geometry->height, ~0u),
                                nullptr));
    if (!image || image->depth < 24)
        return 0;
    const auto *pixels = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(image.get()));
    const int count = xcb_get_image_data_length(image.get()) / 4;
    std::unordered_set<std::uint32_t> seen;
    for (int i = 0; i < count && seen.size() < MinimumColours; ++i)
        seen.insert(pixels[i] & 0xffffffu);
    if (!save.empty() && seen.size() >= MinimumColours &&
        count == int(geometry->width) * geometry->height)
        savePicture(save, pixels, geometry->width, geometry->height);
    return seen.size();
}

// Asks the window to close, as a window manager's close button does.
void requestClose(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

// A figure in KiB of a process's /proc/<pid>/status, such as "VmRSS"; 0 when it cannot be read.
long statusKiB(pid_t process, const char *name)
{
    const std::string path = "/proc/" + std::to_string(process) + "/status";
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    const std::size_t length = std::strlen(name);
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(file);
    return value;
}

// Waits for the child to end until deadline; its wait status, or nothing when it still runs.
std::optional<int> waitFor(pid_t child, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return status;
        if (ended < 0 || Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(PollInterval);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: countrysum-firstpaint [--caption TEXT] [--timeout SECONDS] "
                         "[--save FILE.ppm] -- program [arguments]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string caption = "Sum of field at DBGrid";
    std::string save;
    int timeoutSeconds = 60;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; first += 2) {
        if (first + 1 >= argc)
            return usage();
        if (std::strcmp(argv[first], "--caption") == 0)
            caption = argv[first + 1];
        else if (std::strcmp(argv[first], "--save") == 0)
            save = argv[first + 1];
        else if (std::strcmp(argv[first], "--timeout") == 0)
            timeoutSeconds = std::atoi(argv[first + 1]);
        else
            return usage();
    }
    if (first + 1 >= argc || timeoutSeconds <= 0)
        return usage();
    char **program = argv + first + 1;

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "countrysum-firstpaint: cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::seconds(timeoutSeconds);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("countrysum-firstpaint: fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(program[0], program);
        std::perror("countrysum-firstpaint: exec");
        ::_exit(127);
    }

    std::optional<xcb_window_t> window;
    double mapped = 0;
    double painted = 0;
    std::size_t found = 0;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr,
                         "countrysum-firstpaint: the program ended (status %d) before "
                         "its window was painted\n",
                         status);
            xcb_disconnect(connection);
            return 1;
        }
        if (!window) {
            window = findWindow(connection, root, caption);
            if (window)
                mapped = millisecondsSince(start);
        }
        if (window) {
            found = colours(connection, *window, save);
            if (found >= MinimumColours) {
                painted = millisecondsSince(start);
                break;
            }
        }
        std::this_thread::sleep_for(PollInterval);
    }
    if (painted == 0) {
        std::fprintf(stderr, "countrysum-firstpaint: no painted window \"%s\" within %d s\n",
                     caption.c_str(), timeoutSeconds);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        xcb_disconnect(connection);
        return 1;
    }

    // The resident set of the idle window, once what the first paint set going has settled,
    // and the peak of the whole start-up.
    std::this_thread::sleep_for(SettleTime);
    const long resident = statusKiB(child, "VmRSS");
    const long peak = statusKiB(child, "VmHWM");

    const Clock::time_point closing = Clock::now();
    requestClose(connection, *window);
    const std::optional<int> status =
        waitFor(child, closing + std::chrono::seconds(timeoutSeconds));
    const double closed = millisecondsSince(closing);
    xcb_disconnect(connection);
    if (!status) {
        std::fprintf(stderr, "countrysum-firstpaint: the program did not end when asked to\n");
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return 1;
    }
    const int exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    std::printf("first paint: mapped %.1f ms, painted %.1f ms, %zu colours, resident %ld KiB, "
                "peak %ld KiB, closed in %.1f ms, exit code %d\n",
                mapped, painted, found, resident, peak, closed, exitCode);
    return exitCode;
}
