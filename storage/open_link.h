#pragma once
#include <string>

// Opens a link with the desktop's handler (xdg-open), detached; reports nothing.
void openLink(const std::string& link);
