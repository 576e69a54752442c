/* The least a program can do to show the samples in a window at a key: print
 * the listing's last line, wait for a key, then load SDL2, start its video,
 * open a 640 x 480 window named "lsqfit" and present the picture given as a
 * binary PPM; wait for a key again. The yardstick of key to samples. With
 * --in-wait SDL2 is loaded and its video started before the line, during
 * the wait, as the program does; the window and the picture still wait for
 * the key. */
#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#define SDL_INIT_VIDEO 0x20u
#define SDL_WINDOWPOS_UNDEFINED 0x1FFF0000
#define SDL_PIXELFORMAT_RGB24 0x17101803u

static void* need(void* lib, const char* name) {
    void* f = dlsym(lib, name);
    if (!f) {
        fprintf(stderr, "sdl_at_key: no %s\n", name);
        exit(1);
    }
    return f;
}

static int (*init)(unsigned);
static void* (*create_window)(const char*, int, int, int, int, unsigned);
static void* (*create_renderer)(void*, int, unsigned);
static void* (*create_texture)(void*, unsigned, int, int, int);
static int (*update_texture)(void*, const void*, const void*, int);
static int (*copy)(void*, void*, const void*, const void*);
static void (*present)(void*);
static void (*pump)(void);
static int (*set_hint)(const char*, const char*);

/* SDL2 loaded and its video started; 0 when it cannot be. */
static int start_sdl(void) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!sdl) return 0;
    *(void**)&init = need(sdl, "SDL_Init");
    *(void**)&create_window = need(sdl, "SDL_CreateWindow");
    *(void**)&create_renderer = need(sdl, "SDL_CreateRenderer");
    *(void**)&create_texture = need(sdl, "SDL_CreateTexture");
    *(void**)&update_texture = need(sdl, "SDL_UpdateTexture");
    *(void**)&copy = need(sdl, "SDL_RenderCopy");
    *(void**)&present = need(sdl, "SDL_RenderPresent");
    *(void**)&pump = need(sdl, "SDL_PumpEvents");
    *(void**)&set_hint = need(sdl, "SDL_SetHint");
    /* Drawn in software, as the program draws: no GL to start. */
    set_hint("SDL_RENDER_DRIVER", "software");
    set_hint("SDL_FRAMEBUFFER_ACCELERATION", "0");
    return init(SDL_INIT_VIDEO) == 0;
}

int main(int argc, char** argv) {
    static unsigned char rgb[640 * 480 * 3];
    const int in_wait = argc == 3 && strcmp(argv[1], "--in-wait") == 0;
    FILE* f = argc == 2 + in_wait ? fopen(argv[1 + in_wait], "rb") : NULL;
    int w = 0, h = 0, max = 0;
    if (!f || fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || w != 640 || h != 480 ||
        fgetc(f) < 0 || fread(rgb, 1, sizeof rgb, f) != sizeof rgb) {
        fprintf(stderr, "usage: sdl_at_key [--in-wait] PICTURE.ppm (640 x 480)\n");
        return 2;
    }
    if (in_wait && !start_sdl()) return 1;
    struct termios saved, raw;
    tcgetattr(0, &saved);
    raw = saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    tcsetattr(0, TCSANOW, &raw);
    fputs("a15:| -0.000\r\n", stdout);
    fflush(stdout);
    char c;
    if (read(0, &c, 1) != 1) return 1;

    if (!in_wait && !start_sdl()) return 1;
    void* window = create_window("lsqfit", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    void* renderer = window ? create_renderer(window, -1, 1 /* SDL_RENDERER_SOFTWARE */) : NULL;
    void* texture = renderer ? create_texture(renderer, SDL_PIXELFORMAT_RGB24, 1, 640, 480) : NULL;
    if (!texture) return 1;
    update_texture(texture, NULL, rgb, 640 * 3);
    /* A present before the server has mapped the window is lost: present
     * again every few milliseconds until the next key. */
    struct pollfd key = {0, POLLIN, 0};
    do {
        pump();
        copy(renderer, texture, NULL, NULL);
        present(renderer);
    } while (poll(&key, 1, 2) == 0);
    if (read(0, &c, 1) != 1) c = 0;
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}
