// A GUI library the program does nothing for around opening its windows.
#include "WindowSetup.hpp"

std::unique_ptr<WindowSetup::Backend> WindowSetup::openBackend(cv::Size, const CheckedDisplay&)
{
    return std::make_unique<Backend>();
}
