#pragma once
// What the placement reads of a window and what it asks of one: the words shared by the plan
// and the window systems that read and move the windows.
#include <opencv2/core.hpp>

// What a window manager draws around a window: its title bar and borders.
struct Border
{
    int left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const Border& other) const
    {
        return left == other.left && top == other.top && right == other.right &&
               bottom == other.bottom;
    }
    cv::Size size() const { return {left + right, top + bottom}; }
};

// One window as it is seen at one step.
struct WindowReading
{
    // The window without its border, on the screen: the part whose size a resize asks for.
    // Empty when the window system cannot say (then only the image is read).
    cv::Rect client;
    Border border;  // the window manager's, around client
    cv::Size image; // the image area inside client, as the GUI library reports it
    // False while a window manager runs that has not taken the window yet: until it does, the
    // window stands where it was asked, and the manager may still put it elsewhere.
    bool managed = true;

    // A window that the window system cannot show: only what the GUI library says.
    static WindowReading imageOnly(cv::Size image)
    {
        WindowReading reading;
        reading.image = image;
        return reading;
    }

    bool operator==(const WindowReading& other) const
    {
        return client == other.client && border == other.border && image == other.image &&
               managed == other.managed;
    }
};

// What to ask of one window: a size for the part a resize sets, and where its border's top left
// goes. Only the parts flagged are asked.
struct WindowRequest
{
    bool resize = false;
    cv::Size size;
    bool move = false;
    cv::Point position;
};

// What a window adds around its image: the GUI library's bars inside the client (the same in
// both windows) and the window manager's border around it.
struct Surroundings
{
    cv::Size bars;
    Border border;

    cv::Size size() const { return bars + border.size(); }
};
