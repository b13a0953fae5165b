#include "display_window.h"

#include <SDL.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio_speaker.h"
#include "display_font.h"
#include "display_text.h"
#include "virtual_pc/screen.h"

namespace {

// Room left on the desktop for a window's frame and title bar.
const int kFrameAllowance = 48;

Uint32 exitEvent = 0;  // an SDL user event: the program has ended, code = status

// A window key as the BIOS gives it; false for keys that give no code, and
// for printable ones, which come as text.
bool PcKeyOf(const SDL_Keysym& key, PcKey& out) {
    struct Entry {
        SDL_Keycode sym;
        PcKey key;
    };
    static const Entry kKeys[] = {
        {SDLK_RETURN, {13, 0x1C}}, {SDLK_KP_ENTER, {13, 0x1C}}, {SDLK_BACKSPACE, {8, 0x0E}},
        {SDLK_TAB, {9, 0x0F}},     {SDLK_ESCAPE, {27, 0x01}},   {SDLK_UP, {0, 0x48}},
        {SDLK_DOWN, {0, 0x50}},    {SDLK_LEFT, {0, 0x4B}},      {SDLK_RIGHT, {0, 0x4D}},
        {SDLK_HOME, {0, 0x47}},    {SDLK_END, {0, 0x4F}},       {SDLK_PAGEUP, {0, 0x49}},
        {SDLK_PAGEDOWN, {0, 0x51}}, {SDLK_INSERT, {0, 0x52}},   {SDLK_DELETE, {0, 0x53}},
        {SDLK_F1, {0, 0x3B}},      {SDLK_F2, {0, 0x3C}},        {SDLK_F3, {0, 0x3D}},
        {SDLK_F4, {0, 0x3E}},      {SDLK_F5, {0, 0x3F}},        {SDLK_F6, {0, 0x40}},
        {SDLK_F7, {0, 0x41}},      {SDLK_F8, {0, 0x42}},        {SDLK_F9, {0, 0x43}},
        {SDLK_F10, {0, 0x44}},     {SDLK_F11, {0, 0x85}},       {SDLK_F12, {0, 0x86}},
    };
    for (const Entry& entry : kKeys) {
        if (entry.sym == key.sym) {
            out = entry.key;
            return true;
        }
    }
    return false;
}

class Window {
public:
    explicit Window(VirtualPc& pc) : pc_(pc) {}
    ~Window();

    bool Open();
    // Shows the virtual PC's screen as it is now.
    void ShowFrame();
    // False once the program has ended; status then holds its status.
    bool Handle(const SDL_Event& event, int& status);
    int RefreshMs() const;

private:
    void Resize(int width, int height, const VideoMode* mode);

    VirtualPc& pc_;
    ConsoleFont font_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    RgbImage image_;
    int width_ = 0, height_ = 0, scale_ = 1;
    const VideoMode* shownMode_ = nullptr;
    bool closed_ = false;
};

bool Window::Open() {
    std::string why;
    if (!LoadSystemConsoleFont(font_, why)) {
        std::fprintf(stderr, "dctest: %s (Debian: console-setup-linux); the text screen stays blank\n",
                     why.c_str());
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = SDL_CreateWindow(WindowTitle(nullptr).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               640, 400, SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return false;
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    ShowFrame();
    SDL_ShowWindow(window_);
    return true;
}

Window::~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

int Window::RefreshMs() const {
    SDL_DisplayMode mode;
    int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0 || mode.refresh_rate <= 0) return 16;
    return std::max(1, 1000 / mode.refresh_rate);
}

void Window::Resize(int width, int height, const VideoMode* mode) {
    SDL_Rect desktop = {0, 0, width, height};
    int display = SDL_GetWindowDisplayIndex(window_);
    SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &desktop);
    scale_ = WindowScale(width, height, desktop.w, desktop.h - kFrameAllowance);
    SDL_SetWindowSize(window_, width * scale_, height * scale_);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_SetWindowTitle(window_, WindowTitle(mode).c_str());
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
    width_ = width, height_ = height;
    shownMode_ = mode;
}

// Reads video memory while the program draws into it, as a display does: a
// frame may catch a picture half drawn; the next one shows the rest.
void Window::ShowFrame() {
    const VideoMode* mode = pc_.adapter.CurrentMode();
    if (mode == nullptr || !RenderScreen(pc_.adapter, image_)) {
        mode = nullptr;
        RenderText(pc_.text.Read(), font_, image_);
    }
    if (image_.width != width_ || image_.height != height_ || mode != shownMode_ || texture_ == nullptr) {
        Resize(image_.width, image_.height, mode);
    }
    if (image_.width == 0 || image_.height == 0 || texture_ == nullptr) return;
    SDL_UpdateTexture(texture_, nullptr, image_.rgb.data(), image_.width * 3);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect target = {0, 0, width_ * scale_, height_ * scale_};
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

bool Window::Handle(const SDL_Event& event, int& status) {
    if (event.type == exitEvent) {
        status = event.user.code;
        return false;
    }
    bool closing = event.type == SDL_QUIT ||
                   (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
    if (closing && !closed_) {
        // The window goes at once; the program ends at its next service.
        closed_ = true;
        SDL_HideWindow(window_);
        pc_.RequestStop();
    }
    if (closed_) return true;
    PcKey key;
    if (event.type == SDL_KEYDOWN && PcKeyOf(event.key.keysym, key)) {
        pc_.keyboard.Push(key);
    } else if (event.type == SDL_TEXTINPUT) {
        for (const char* c = event.text.text; *c; ++c) {
            uint8_t code = uint8_t(*c);
            if (code >= 0x20 && code < 0x7F) pc_.keyboard.Push(PcKey{code, ScanCodeOfAscii(code)});
        }
    }
    return true;
}

}  // namespace

int WindowScale(int width, int height, int desktopWidth, int desktopHeight) {
    if (width <= 0 || height <= 0) return 1;
    return std::max(1, std::min(desktopWidth / width, desktopHeight / height));
}

std::string WindowTitle(const VideoMode* mode) {
    if (mode == nullptr) return "dctest - 80x25 text";
    char title[96];
    std::snprintf(title, sizeof title, "dctest - %ux%u, %u bits per pixel (mode %Xh)", unsigned(mode->width),
                  unsigned(mode->height), unsigned(mode->bitsPerPixel), unsigned(mode->number));
    return title;
}

bool OpenDisplay(std::string& why) {
    // SDL would fall back to a screen of its own in memory, or take over the
    // Linux console; neither is a window unless asked for by name.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool named = driver != nullptr && *driver != '\0';
    if (!named && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        why = "DISPLAY is not set";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why = SDL_GetError();
        SDL_Quit();
        return false;
    }
    std::string chosen = SDL_GetCurrentVideoDriver();
    if (!named && (chosen == "offscreen" || chosen == "dummy")) {
        why = "no display reached";
        SDL_Quit();
        return false;
    }
    return true;
}

int RunInWindow(VirtualPc& pc, void (*program)(), std::string& why) {
    int status = 1;
    {
        Window window(pc);
        if (!window.Open()) {
            why = SDL_GetError();
            SDL_Quit();
            return -1;
        }
        SpeakerAudio audio;
        std::string noSound;
        if (!pc.options.mute && !pc.options.fast && !audio.Open(pc.speaker, pc.clock, noSound)) {
            std::fprintf(stderr, "dctest: no sound: %s\n", noSound.c_str());
        }

        exitEvent = SDL_RegisterEvents(1);
        std::thread::id mainThread = std::this_thread::get_id();
        pc.keyboard.TakePushedKeysAfterEnd();
        pc.beforeExit = [mainThread](int code) {
            if (std::this_thread::get_id() == mainThread) return code;
            // The program's thread hands the end to the main thread and waits
            // there until the process ends.
            SDL_Event event = {};
            event.type = exitEvent;
            event.user.code = code;
            SDL_PushEvent(&event);
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            for (;;) pause();
        };
        std::thread([program] {
            program();
            Pc().Exit(0);
        }).detach();

        int refreshMs = window.RefreshMs();
        Uint32 nextFrame = SDL_GetTicks();
        for (bool running = true; running;) {
            Uint32 now = SDL_GetTicks();
            if (SDL_TICKS_PASSED(now, nextFrame)) {
                window.ShowFrame();
                nextFrame = SDL_TICKS_PASSED(now, nextFrame + refreshMs) ? now + refreshMs : nextFrame + refreshMs;
            }
            SDL_Event event;
            now = SDL_GetTicks();
            int wait = SDL_TICKS_PASSED(now, nextFrame) ? 0 : int(nextFrame - now);
            if (!SDL_WaitEventTimeout(&event, wait)) continue;
            do {
                running = window.Handle(event, status);
            } while (running && SDL_PollEvent(&event));
        }
        audio.Close();
    }
    SDL_Quit();
    return status;
}
