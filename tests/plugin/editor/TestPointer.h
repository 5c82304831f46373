#pragma once

#include <cstdint>
#include <vector>

// Pointer input through the X server's test extension, as a user's mouse
// gives it (the web view's own process sees real motion and presses), and the
// pop-up windows on screen (tooltips are mapped override-redirect windows).
class TestPointer
{
public:
    struct Box
    {
        int x = 0, y = 0, width = 0, height = 0;
        bool intersects (const Box& other) const;
    };

    TestPointer();
    ~TestPointer();
    TestPointer (const TestPointer&) = delete;
    TestPointer& operator= (const TestPointer&) = delete;

    bool isOpen() const { return display != nullptr; }
    void moveTo (int x, int y);
    void setPressed (bool down);
    // Wheel notches under the pointer, towards the user (down) when positive.
    void turnWheel (int notches);
    // Mapped pop-ups that lie at least partly on the screen.
    std::vector<Box> popups();
    // The screen's pixels in a box as 0xRRGGBB, row by row: what a user sees
    // there, pop-ups included.
    std::vector<std::uint32_t> pixelsOf (const Box& box);

private:
    void* display = nullptr;
};
