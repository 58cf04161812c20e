#!/usr/bin/env python3
"""xkeys.py KEY...: presses and releases each key (an X keysym name: a, y, Escape) on the X display of $DISPLAY
through the XTEST extension, one after the other, a little apart. No window is needed in front: the keys go where
the display's focus is. A word "click:X,Y" moves the pointer to that point of the screen and clicks the left
button there ("click3:X,Y" the right one). Words joined by "+" are held together: "Control_L+F10" holds Ctrl
while F10 is pressed, "Control_L+click3:490,100" while the right button clicks. "close:WINDOW" asks that window
(an X window id) to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
import ctypes
import os
import ctypes.util
import sys
import time


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close_window(x11, display, window):
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.display = display
    event.window = window
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    time.sleep(0.3)


def main(keys):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        print("xkeys: no X display", file=sys.stderr)
        return 1
    def keycode(key):
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
        if not code:
            print("xkeys: no key " + key, file=sys.stderr)
        return code

    # XKEYS_HOLD: how long a button stays down (and up after), and held keys before what they modify, for programs
    # whose frames come slowly.
    hold = float(os.environ.get("XKEYS_HOLD", "0.1"))

    def click(word):
        kind, place = word.split(":", 1)
        button = int(kind[len("click"):] or "1")
        x, y = (int(v) for v in place.split(","))
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        x11.XFlush(display)
        time.sleep(0.3)
        for pressed in (1, 0):
            xtst.XTestFakeButtonEvent(display, button, pressed, 0)
            x11.XFlush(display)
            time.sleep(hold)
        time.sleep(0.2)

    for word in keys:
        if word.startswith("close:"):
            close_window(x11, display, int(word[len("close:"):], 0))
            continue
        parts = word.split("+")
        held = []
        for part in parts[:-1]:
            code = keycode(part)
            if not code:
                return 1
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            x11.XFlush(display)
            held.append(code)
            # A program that reads its modifiers once a frame must see them down before the key or click comes.
            time.sleep(max(0.1, hold))
        last = parts[-1]
        if last.startswith("click"):
            click(last)
        else:
            code = keycode(last)
            if not code:
                return 1
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            x11.XFlush(display)
            time.sleep(0.1)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XFlush(display)
            time.sleep(0.3)
        for code in reversed(held):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XFlush(display)
            time.sleep(0.1)
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
