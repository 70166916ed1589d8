// A stand-in for a new program that fails at its start: it ends at once with an error code and
// shows nothing.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 3; }
