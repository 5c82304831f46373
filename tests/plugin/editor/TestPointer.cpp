/*
 * Drives the pointer and reads the screen through one X display connection. The connection is
 * opened when the object is built and closed when it is destroyed, and every method uses it
 * without checking it, so isOpen should be true before any call. Motion, button and wheel events
 * are injected with the XTest extension and flushed at once, so the server handles them before the
 * test looks. popups walks the root window's direct children for viewable override-redirect
 * windows. pixelsOf reads the root window's image, so a test can inspect what is drawn inside a
 * box popups returned.
 */
#include "TestPointer.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* asDisplay (void* display) { return static_cast<Display*> (display); }
} // namespace

// Edges are half-open, so boxes that only touch don't intersect. For example, {0,0,10,10} and
// {10,0,5,5} fail because 10 < 10 is false.
bool TestPointer::Box::intersects (const Box& other) const
{
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
}

TestPointer::TestPointer() : display (XOpenDisplay (nullptr)) {}

TestPointer::~TestPointer()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void TestPointer::moveTo (int x, int y)
{
    // Screen -1 means the screen the pointer is on now, and x and y are absolute pixels on it.
    XTestFakeMotionEvent (asDisplay (display), -1, x, y, CurrentTime);
    XFlush (asDisplay (display));
}

void TestPointer::setPressed (bool down)
{
    // Button 1 is the primary button.
    XTestFakeButtonEvent (asDisplay (display), 1, down ? True : False, CurrentTime);
    XFlush (asDisplay (display));
}

void TestPointer::turnWheel (int notches)
{
    // X gives the wheel as presses of buttons 4 (up) and 5 (down).
    const auto button = notches > 0 ? 5u : 4u;
    // Each notch is a press and a release, so zero notches sends nothing but the flush.
    for (int i = 0; i < std::abs (notches); ++i)
    {
        XTestFakeButtonEvent (asDisplay (display), button, True, CurrentTime);
        XTestFakeButtonEvent (asDisplay (display), button, False, CurrentTime);
    }
    XFlush (asDisplay (display));
}

std::vector<TestPointer::Box> TestPointer::popups()
{
    std::vector<Box> found;
    auto* x = asDisplay (display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only top-level windows are examined. If XQueryTree fails, the result is an empty list.
    if (XQueryTree (x, DefaultRootWindow (x), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (x, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || ! attributes.override_redirect)
            continue;
        const Box box { attributes.x, attributes.y, attributes.width, attributes.height };
        // Toolkits park invisible helper windows off the screen.
        if (box.x + box.width > 0 && box.y + box.height > 0 && box.width > 2 && box.height > 2)
            found.push_back (box);
    }
    // Xlib allocates the child list, and it must be released with XFree.
    if (children != nullptr)
        XFree (children);
    return found;
}

std::vector<std::uint32_t> TestPointer::pixelsOf (const Box& box)
{
    std::vector<std::uint32_t> pixels;
    auto* x = asDisplay (display);
    // Reading the root window rather than the pop-up itself captures whatever is composited over
    // the box.
    auto* image = XGetImage (x, DefaultRootWindow (x), box.x, box.y, (unsigned int) box.width, (unsigned int) box.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve ((size_t) box.width * (size_t) box.height);
    for (int row = 0; row < box.height; ++row)
        for (int column = 0; column < box.width; ++column)
            pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);
    XDestroyImage (image);
    return pixels;
}
