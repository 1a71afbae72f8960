// vorla: the browser's entry point. Until the shell is built it answers the
// informational options only.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: vorla [options] [URL]\n"
    "\n"
    "Options:\n"
    "  --profile DIR        keep settings, bookmarks, cache and cookies in DIR\n"
    "                       (default $XDG_DATA_HOME/vorla, else ~/.local/share/vorla)\n"
    "  --screen WxH         screen size in pixels (default 240x320)\n"
    "  --dpi N              screen resolution\n"
    "  --headless           run without a window\n"
    "  --screenshot FILE    headless: write the view as PNG when the page is loaded\n"
    "  --dump-text FILE     write the loaded page's text to FILE\n"
    "  --exit-when-loaded   quit once the page has loaded\n"
    "  --help               show this help\n"
    "  --version            show the version\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vorla 0.1.0\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    std::fputs(kUsage, stderr);
    return 2;
}
