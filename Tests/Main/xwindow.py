#!/usr/bin/env python3
"""xwindow.py X Y WIDTH HEIGHT: a plain window of another program on the X display of $DISPLAY, at that place of
the screen and of that size, shown and raised; it prints its id and stays until it is killed or the display goes.
A run gives the focus to it (xdotool windowfocus) and takes it back, as a player switching windows does."""
import ctypes
import ctypes.util
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    x, y, width, height = (int(v) for v in sys.argv[1:])
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xwindow.py: no X display")
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x, y, width, height, 0, 0,
                                     0x808080)
    # Button presses are this window's own: a click in it reaches no other program.
    x11.XSelectInput(display, window, (1 << 2) | (1 << 3))
    x11.XMapRaised(display, window)
    x11.XSync(display, 0)
    print(window, flush=True)
    event = ctypes.create_string_buffer(192)
    # Xlib ends the process when the display goes.
    while True:
        x11.XNextEvent(display, event)


main()
