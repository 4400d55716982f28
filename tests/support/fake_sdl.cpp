// A stand-in for SDL2 whose SDL_Init faults (FAKE_SDL_FAULT) or never returns
// (FAKE_SDL_HANG): the window's thread must neither take the terminal down with
// it nor keep the picture from being shown. Every other function the window
// looks up is there and fails.
#include <unistd.h>

extern "C" {

int SDL_Init(unsigned) {
#if defined(FAKE_SDL_FAULT)
  *static_cast<volatile int*>(nullptr) = 0;
#else
  for (;;) pause();
#endif
  return -1;
}

const char* SDL_GetError() { return "fake SDL"; }
#define FAKE_SDL_NONE(f) \
  void* f() { return nullptr; }
FAKE_SDL_NONE(SDL_Quit)
FAKE_SDL_NONE(SDL_SetHint)
FAKE_SDL_NONE(SDL_CreateWindow)
FAKE_SDL_NONE(SDL_ShowWindow)
FAKE_SDL_NONE(SDL_HideWindow)
FAKE_SDL_NONE(SDL_RaiseWindow)
FAKE_SDL_NONE(SDL_SetWindowSize)
FAKE_SDL_NONE(SDL_GetWindowSurface)
FAKE_SDL_NONE(SDL_UpdateWindowSurface)
FAKE_SDL_NONE(SDL_UpdateWindowSurfaceRects)
FAKE_SDL_NONE(SDL_WaitEventTimeout)
FAKE_SDL_NONE(SDL_MapRGB)
FAKE_SDL_NONE(SDL_LockSurface)
FAKE_SDL_NONE(SDL_UnlockSurface)
FAKE_SDL_NONE(SDL_StartTextInput)
FAKE_SDL_NONE(SDL_EventState)
FAKE_SDL_NONE(SDL_GetWindowWMInfo)
FAKE_SDL_NONE(SDL_GetVersion)
}
